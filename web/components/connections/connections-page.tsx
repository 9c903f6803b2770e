"use client";

import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { toast } from "sonner";
import { ConnectButton, formatBytes } from "@/components/connection";
import { Badge, Dialog, Menu, MenuRadioGroup, MenuRadioItem, PageSwitcher, PillButton, SegmentedControl, Spinner, TextField } from "@/components/kit";
import { cx } from "@/components/kit/cx";
import { callCore, useConnectionStore } from "@/lib/connection";
import { ErrorTextMapper } from "@/lib/error-text-mapper";
import { ConnectionTexts } from "@/lib/i18n/connection-texts";
import { useI18n } from "@/lib/i18n/locale-provider";
import { inDesktopShell } from "@/lib/native-bridge";
import {
  connectionTitle,
  emptyConnectionList,
  filterConnections,
  PAGE_SIZE,
  pageSlice,
  sortConnections,
  type ConnectionItem,
  type ConnectionList,
  type NetworkFilter,
  type SortKey,
} from "./connections-view";
import "./connections.css";

const noSubscription = () => () => undefined;

/** Time between the end of one load and the start of the next. */
export const LOAD_GAP_MS = 1500;

export function ConnectionsPage() {
  const { locale } = useI18n();
  const t = ConnectionTexts[locale];
  const phase = useConnectionStore((s) => s.snapshot.phase);
  const sessionId = useConnectionStore((s) => s.snapshot.stats?.session_id ?? "");
  const connected = phase === "connected";
  // Pre-rendered pages know no shell; the client tells after hydration.
  const shell = useSyncExternalStore(noSubscription, inDesktopShell, () => false);

  const [stored, setStored] = useState<{ list: ConnectionList; session: string } | null>(null);
  const [firstLoad, setFirstLoad] = useState(true);
  const [error, setError] = useState("");
  const [page, setPage] = useState(1);
  const [paused, setPaused] = useState(false);
  const [search, setSearch] = useState("");
  const [network, setNetwork] = useState<NetworkFilter>("all");
  const [sort, setSort] = useState<SortKey>("download");
  const [closing, setClosing] = useState<string | null>(null);
  const [confirmAll, setConfirmAll] = useState(false);
  const [details, setDetails] = useState<ConnectionItem | null>(null);
  const alive = useRef(true);
  const closingRef = useRef<string | null>(null);
  const live = useRef({ connected, sessionId });
  live.current = { connected, sessionId };

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const load = async (): Promise<void> => {
    if (!shell || !live.current.connected) {
      setStored({ list: emptyConnectionList, session: live.current.sessionId });
      setFirstLoad(false);
      return;
    }
    setError("");
    const session = live.current.sessionId;
    try {
      const list = await callCore<ConnectionList>("connections");
      if (alive.current && live.current.connected && live.current.sessionId === session) {
        setStored({ list: list && Array.isArray(list.items) ? list : emptyConnectionList, session });
      }
    } catch (e) {
      if (alive.current) setError(ErrorTextMapper(e, locale, "loadFailed"));
    } finally {
      if (alive.current) setFirstLoad(false);
    }
  };

  // One chain per session: each load starts 1.5 s after the previous ended.
  useEffect(() => {
    if (!connected || paused) return;
    let stopped = false;
    let timer: number | null = null;
    const step = async () => {
      await load();
      if (!stopped) timer = window.setTimeout(step, LOAD_GAP_MS);
    };
    void step();
    return () => {
      stopped = true;
      if (timer !== null) window.clearTimeout(timer);
    };
  }, [connected, paused, sessionId]);

  useEffect(() => {
    if (!connected) void load();
  }, [connected]);

  const list = connected && stored && stored.session === sessionId ? stored.list : emptyConnectionList;
  const filtered = sortConnections(filterConnections(list.items, search, network, locale), sort);
  const { page: shownPage, last, rows } = pageSlice(filtered, page);
  const filtersActive = search.trim() !== "" || network !== "all";

  const close = async (id: string) => {
    if (closingRef.current !== null) return;
    closingRef.current = id;
    setClosing(id);
    try {
      await callCore("close-connection", { id });
      if (!alive.current) return;
      setStored((s) => {
        if (!s) return s;
        if (id === "all") return { ...s, list: { ...s.list, items: [], total: 0 } };
        const items = s.list.items.filter((i) => i.id !== id);
        return { ...s, list: { ...s.list, items, total: Math.max(0, s.list.total - 1) } };
      });
      setConfirmAll(false);
      toast.success(t.closed);
      void load();
    } catch (e) {
      if (alive.current) setError(ErrorTextMapper(e, locale, "operationFailed"));
    } finally {
      closingRef.current = null;
      if (alive.current) setClosing(null);
    }
  };

  const resetPage = () => setPage(1);
  const provided = (v: unknown) => (v === undefined || v === null || v === "" ? t.notProvided : String(v));
  const startText = (start?: string) => {
    if (!start) return t.notProvided;
    const ms = Date.parse(start);
    return Number.isNaN(ms) ? start : new Date(ms).toLocaleString(locale);
  };

  let body;
  if (connected && (firstLoad || !stored || stored.session !== sessionId)) {
    body = (
      <div className="cx-placeholders" data-testid="connections-loading">
        <span />
        <span />
        <span />
      </div>
    );
  } else if (connected && error) {
    body = (
      <div className="cx-panel cx-panel--error" role="alert">
        <h2>{t.loadFailed}</h2>
        <p>{error}</p>
        <PillButton variant="secondary" onClick={() => load()}>
          {t.retry}
        </PillButton>
      </div>
    );
  } else if (filtered.length > 0) {
    body = (
      <>
        <div className="cx-table" role="table" aria-label={t.connections}>
          <div className="cx-head" role="row">
            <span role="columnheader">
              {t.host} / {t.process}
            </span>
            <span role="columnheader">{t.route}</span>
            <span role="columnheader">
              {t.upload} / {t.download}
            </span>
            <span role="columnheader" className="cx-hidden">
              {t.close}
            </span>
          </div>
          {rows.map((item, i) => {
            const title = connectionTitle(item, t.unavailable);
            return (
              <div key={item.id} className="cx-row" role="row" data-connection={item.id} style={{ animationDelay: Math.min(120, i * 18) + "ms" }}>
                <button type="button" className="cx-cell cx-main" role="cell" onClick={() => setDetails(item)}>
                  <span className="cx-title">
                    {title}
                    {item.port !== undefined && item.port !== "" && <span className="cx-muted">:{item.port}</span>}
                  </span>
                  <span className="cx-sub">
                    {item.network && <Badge>{String(item.network).toUpperCase()}</Badge>}
                    <span>{item.process || item.kind}</span>
                  </span>
                </button>
                <span className="cx-cell cx-route" role="cell">
                  <span>{item.chains && item.chains.length ? item.chains.join(" → ") : t.notProvided}</span>
                  <span className="cx-muted">
                    {item.rule}
                    {item.rule_payload ? " · " + item.rule_payload : ""}
                  </span>
                </span>
                <span className="cx-cell cx-traffic" role="cell">
                  <span>↑ {formatBytes(item.upload)}</span>
                  <span>↓ {formatBytes(item.download)}</span>
                </span>
                <span className="cx-cell" role="cell">
                  <button type="button" className="cx-close" aria-label={t.close + ": " + title} disabled={closing !== null} onClick={() => void close(item.id)}>
                    {closing === item.id ? <Spinner /> : "×"}
                  </button>
                </span>
              </div>
            );
          })}
        </div>
        <PageSwitcher page={shownPage} lastPage={last} total={filtered.length} pageSize={PAGE_SIZE} onPageChange={setPage} />
      </>
    );
  } else {
    body = (
      <div className="cx-panel" data-testid="connections-empty">
        {filtersActive && connected ? (
          <>
            <h2>{t.noMatches}</h2>
            <PillButton
              variant="secondary"
              onClick={() => {
                setSearch("");
                setNetwork("all");
                resetPage();
              }}
            >
              {t.clearFilters}
            </PillButton>
          </>
        ) : (
          <>
            <h2>{t.empty}</h2>
            <p>{shell ? t.emptyHint : t.desktop}</p>
            {connected ? (
              <PillButton variant="secondary" onClick={() => load()}>
                {t.refresh}
              </PillButton>
            ) : (
              <ConnectButton />
            )}
          </>
        )}
      </div>
    );
  }

  return (
    <main className="cx-page" data-testid="connections-page">
      <header className="cx-header">
        <h1>{t.connections}</h1>
        <p>{t.connectionsHint}</p>
      </header>
      {connected && (
        <div className="cx-toolbar">
          <span className="cx-total" data-testid="connections-total">
            {list.total} {paused ? t.paused : t.connections}
          </span>
          <PillButton size="sm" variant="secondary" onClick={() => setPaused((p) => !p)}>
            {paused ? t.resume : t.pause}
          </PillButton>
          {list.total > 0 && (
            <PillButton size="sm" variant="secondary" disabled={closing !== null} onClick={() => setConfirmAll(true)}>
              {t.closeAll}
            </PillButton>
          )}
          <TextField
            className="cx-search"
            type="search"
            value={search}
            placeholder={t.search}
            aria-label={t.search}
            onChange={(e) => {
              setSearch(e.target.value);
              resetPage();
            }}
          />
          <SegmentedControl<NetworkFilter>
            value={network}
            aria-label={t.network}
            options={[
              { value: "all", label: t.all },
              { value: "tcp", label: "TCP" },
              { value: "udp", label: "UDP" },
            ]}
            onValueChange={(v) => {
              setNetwork(v);
              resetPage();
            }}
          />
          <Menu
            label={t.sortConnections}
            trigger={
              <button type="button" className="cx-sort" aria-label={t.sortConnections}>
                ⇅ {t[sort === "start" ? "started" : sort]}
              </button>
            }
          >
            <MenuRadioGroup
              value={sort}
              onValueChange={(v) => {
                setSort(v as SortKey);
                resetPage();
              }}
            >
              <MenuRadioItem value="download">{t.download}</MenuRadioItem>
              <MenuRadioItem value="upload">{t.upload}</MenuRadioItem>
              <MenuRadioItem value="start">{t.started}</MenuRadioItem>
            </MenuRadioGroup>
          </Menu>
        </div>
      )}
      {body}
      {connected && list.truncated && <p className="cx-note">{t.limited}</p>}
      <Dialog
        open={confirmAll}
        onOpenChange={(open) => closing === null && setConfirmAll(open)}
        title={t.closeAll}
        description={t.confirmCloseAll}
        locked={closing !== null}
        footer={
          <>
            <PillButton variant="secondary" disabled={closing !== null} onClick={() => setConfirmAll(false)}>
              {t.cancel}
            </PillButton>
            <PillButton variant="danger" disabled={closing !== null} busy={closing === "all"} onClick={() => close("all")}>
              {t.closeAll}
            </PillButton>
          </>
        }
      />
      <Dialog open={details !== null} onOpenChange={(open) => !open && setDetails(null)} title={details ? connectionTitle(details, t.unavailable) : ""} closeLabel={t.closeDialog}>
        {details && (
          <dl className="cx-details">
            <div>
              <dt>{t.source}</dt>
              <dd>{provided(details.source)}</dd>
            </div>
            <div>
              <dt>{t.process}</dt>
              <dd>{provided(details.process)}</dd>
            </div>
            <div>
              <dt>{t.route}</dt>
              <dd>{provided([details.rule, details.rule_payload].filter(Boolean).join(" · "))}</dd>
            </div>
            <div>
              <dt>{t.started}</dt>
              <dd>{startText(details.start)}</dd>
            </div>
          </dl>
        )}
      </Dialog>
    </main>
  );
}
