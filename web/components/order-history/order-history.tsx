"use client";

import Link from "next/link";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { Badge, PageSwitcher, PillButton, Tabs, TextField } from "@/components/kit";
import { isCommerceAvailable, listOrders } from "@/lib/commerce/client";
import { commerceState } from "@/lib/i18n/commerce-order-texts";
import { collectOrders, fetchPanelConfig, orderStatusLabel, type PanelOrder } from "@/lib/panel/orders";
import { readAuthData, useSessionWatch } from "@/lib/panel/session";
import {
  COMPACT_PAGE_SIZE,
  creationTimeMs,
  loadCommerceSource,
  loadPanelSource,
  mergeRows,
  PAGE_SIZE,
  pageOf,
  panelTone,
  rowAmount,
  rowHref,
  rowKey,
  rowTitle,
  searchRows,
  startCommerce,
  startPanel,
  stateTone,
  type CommerceOrder,
  type HistoryRow,
  type SourceState,
} from "./history-rules";
import { useHistoryTexts, type HistoryTexts } from "./history-texts";
import "./order-history.css";

type Tab = "all" | "other";

/**
 * The user's panel and commerce orders in one list. Nothing without a
 * session; each session revision builds the list afresh, so one account's
 * orders never show under another.
 */
export function OrderHistoryList({ compact = false }: { compact?: boolean }) {
  const { authenticated, revision } = useSessionWatch();
  const texts = useHistoryTexts("¥");
  if (revision === 0) return <Placeholder label={texts.commerce.loading} rows={compact ? 3 : 5} />;
  if (!authenticated) return null;
  return <HistoryList key={revision} compact={compact} />;
}

function Placeholder({ label, rows }: { label: string; rows: number }) {
  return (
    <div className="oh-placeholder" aria-busy="true" aria-label={label} data-testid="history-loading">
      {Array.from({ length: rows }, (_, i) => (
        <span key={i} />
      ))}
    </div>
  );
}

function useLatest<T>(value: T) {
  const ref = useRef(value);
  ref.current = value;
  return ref;
}

function HistoryList({ compact }: { compact: boolean }) {
  const [symbol, setSymbol] = useState("¥");
  const texts = useHistoryTexts(symbol);
  const [panel, setPanel] = useState<SourceState<PanelOrder>>(startPanel);
  const [commerce, setCommerce] = useState<SourceState<CommerceOrder>>(startCommerce);
  const [available, setAvailable] = useState<boolean | null>(null);
  const [chosenTab, setTab] = useState<Tab>("all");
  const [query, setQuery] = useState("");
  const [page, setPage] = useState(1);
  const panelNow = useLatest(panel);
  const commerceNow = useLatest(commerce);
  const loads = useRef<{ panel?: AbortController; commerce?: AbortController }>({});

  const loadPanel = useCallback(async () => {
    loads.current.panel?.abort();
    const control = (loads.current.panel = new AbortController());
    setPanel((s) => ({ ...s, loading: true }));
    const next = await loadPanelSource({ collect: collectOrders, readAuth: readAuthData }, panelNow.current.orders, compact ? 1 : undefined, control.signal);
    if (!control.signal.aborted) setPanel(next);
  }, [compact, panelNow]);

  const loadCommerce = useCallback(async () => {
    loads.current.commerce?.abort();
    const control = (loads.current.commerce = new AbortController());
    setCommerce((s) => ({ ...s, loading: true }));
    const next = await loadCommerceSource({ available: isCommerceAvailable, listPage: listOrders, readAuth: readAuthData }, commerceNow.current.orders, compact, control.signal);
    if (control.signal.aborted) return;
    setAvailable(next.available);
    setCommerce(next.state);
  }, [compact, commerceNow]);

  useEffect(() => {
    const config = new AbortController();
    fetchPanelConfig({ signal: config.signal })
      .then((answer) => {
        const s = answer?.data?.currency_symbol;
        if (!config.signal.aborted && typeof s === "string" && s !== "") setSymbol(s);
      })
      .catch(() => undefined);
    void loadPanel();
    void loadCommerce();
    const running = loads.current;
    return () => {
      config.abort();
      running.panel?.abort();
      running.commerce?.abort();
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const tab: Tab = available === true ? chosenTab : "all";
  const merged = mergeRows(panel.orders, commerce);
  const tabRows = tab === "other" ? merged.filter((r) => r.source === "commerce") : merged;
  const searching = !compact && query.trim() !== "";
  const found = compact ? tabRows : searchRows(tabRows, query, texts);
  const shown = pageOf(found, page, compact ? COMPACT_PAGE_SIZE : PAGE_SIZE);
  const loading = panel.loading || commerce.loading;
  const relevantFailed = tab === "other" ? commerce.failed : panel.failed || commerce.failed;

  const choose = (next: Tab) => {
    setTab(next);
    setPage(1);
  };

  let body: ReactNode;
  if (shown.rows.length > 0) {
    body = (
      <ul className="oh-rows" data-testid="history-rows">
        {shown.rows.map((row) => (
          <li key={rowKey(row)}>
            <Row row={row} texts={texts} />
          </li>
        ))}
      </ul>
    );
  } else if (loading) {
    body = <Placeholder label={texts.commerce.loading} rows={compact ? 3 : 5} />;
  } else if (!relevantFailed) {
    body = searching ? (
      <p className="oh-empty" data-testid="history-no-match">
        {texts.noMatchingOrders}
      </p>
    ) : (
      <div className="oh-empty" data-testid="history-empty">
        <h2>{texts.emptyTitle}</h2>
        <p>{texts.emptyDescription}</p>
        {tab === "all" && !compact && (
          <Link className="oh-link" href="/dashboard/plan/">
            {texts.choosePlan}
          </Link>
        )}
      </div>
    );
  }

  return (
    <section className={compact ? "oh-list oh-list--compact" : "oh-list"} data-testid={compact ? "history-compact" : "history-list"} aria-busy={loading || undefined}>
      {available === null ? (
        <div className="oh-tabs-placeholder" aria-hidden="true" data-testid="history-tabs-pending">
          <span />
          <span />
        </div>
      ) : available ? (
        <Tabs
          className="oh-tabs"
          value={tab}
          onValueChange={(v) => choose(v === "other" ? "other" : "all")}
          items={[
            { value: "all", label: texts.commerce.ordersAll },
            { value: "other", label: texts.commerce.ordersOther },
          ]}
        />
      ) : null}
      {!compact && (
        <TextField
          className="oh-search"
          type="search"
          value={query}
          placeholder={texts.searchPlaceholder}
          aria-label={texts.searchPlaceholder}
          onChange={(e) => {
            setQuery(e.target.value);
            setPage(1);
          }}
        />
      )}
      {panel.failed && <Notice testId="history-native-failed" text={texts.commerce.nativeFailed} retry={texts.commerce.retry} busy={panel.loading} onRetry={() => void loadPanel()} />}
      {commerce.failed && <Notice testId="history-commerce-failed" text={texts.commerce.commerceFailed} retry={texts.commerce.retry} busy={commerce.loading} onRetry={() => void loadCommerce()} />}
      {!compact && tab === "all" && !panel.failed && !panel.loading && !panel.complete && <Notice testId="history-native-partial" text={texts.commerce.nativePartial} />}
      {body}
      {!compact && <PageSwitcher className="oh-pager" page={shown.page} lastPage={shown.last} total={found.length} pageSize={PAGE_SIZE} onPageChange={setPage} />}
      {compact && (
        <Link className="oh-link oh-more" href="/dashboard/profile/orders/" data-testid="history-all-orders">
          {texts.title}
        </Link>
      )}
    </section>
  );
}

function Notice({ text, retry, busy, onRetry, testId }: { text: string; retry?: string; busy?: boolean; onRetry?: () => void; testId: string }) {
  return (
    <div className="oh-notice" role="status" data-testid={testId}>
      <p>{text}</p>
      {onRetry && (
        <PillButton size="sm" variant="secondary" disabled={busy} onClick={onRetry}>
          {retry}
        </PillButton>
      )}
    </div>
  );
}

function Row({ row, texts }: { row: HistoryRow; texts: HistoryTexts }) {
  const ms = creationTimeMs(row.order);
  const id = row.source === "commerce" ? row.order.id : row.order.trade_no;
  return (
    <Link className="oh-row" href={rowHref(row)} data-row={rowKey(row)}>
      <span className="oh-row-head">
        <span className="oh-row-title">{rowTitle(row, texts)}</span>
        {row.source === "commerce" && (
          <Badge tone="brand" className="oh-other">
            {texts.commerce.ordersOther}
          </Badge>
        )}
      </span>
      <span className="oh-row-id">{id}</span>
      <span className="oh-row-amount" data-testid="history-amount">
        {rowAmount(row, texts)}
      </span>
      <span className="oh-row-badges">
        {row.source === "commerce" ? (
          <>
            <Badge tone={stateTone(texts.commerce, row.order.payment_status)} data-state={String(row.order.payment_status ?? "none")}>
              <span className="oh-sr">{texts.commerce.payment}: </span>
              {commerceState(texts.commerce, row.order.payment_status).text}
            </Badge>
            <Badge tone={stateTone(texts.commerce, row.order.fulfillment_status)} data-state={String(row.order.fulfillment_status ?? "none")}>
              <span className="oh-sr">{texts.commerce.fulfillment}: </span>
              {commerceState(texts.commerce, row.order.fulfillment_status).text}
            </Badge>
            {row.order.refund_status === "disputed" && <Badge tone="danger">{texts.commerce.disputed}</Badge>}
          </>
        ) : (
          <Badge tone={panelTone(row.order)}>{orderStatusLabel(row.order, texts)}</Badge>
        )}
      </span>
      <span className="oh-row-date">{ms === null ? "—" : new Date(ms).toLocaleDateString(texts.locale)}</span>
    </Link>
  );
}

/** The page of the order history: its header with the way back to the profile, then the full list. */
export function OrderHistoryPage() {
  const texts = useHistoryTexts("¥");
  return (
    <main className="oh-page" data-testid="history-page">
      <header className="oh-header">
        <Link className="oh-back" href="/dashboard/profile/" aria-label={texts.back}>
          <svg viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
            <path d="m15 18-6-6 6-6" />
          </svg>
          <span>{texts.back}</span>
        </Link>
        <div>
          <h1>{texts.title}</h1>
          <p>{texts.description}</p>
        </div>
      </header>
      <OrderHistoryList />
    </main>
  );
}
