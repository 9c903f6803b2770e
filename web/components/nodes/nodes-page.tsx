"use client";

import { usePathname, useRouter, useSearchParams } from "next/navigation";
import { useRef, useState } from "react";
import { toast } from "sonner";
import { ConnectButton, ConnectionControls, displayPhase, LatencyValue, NodeIcon, protocolLabel } from "@/components/connection";
import { PageIllustration, PillButton, Spinner, TextField } from "@/components/kit";
import { cx } from "@/components/kit/cx";
import { useIsDesktopWidth } from "@/components/use-desktop-width";
import { useConnection, useConnectionStore, type CoreNode } from "@/lib/connection";
import { ErrorTextMapper, mappedToast } from "@/lib/error-text-mapper";
import { ConnectionTexts } from "@/lib/i18n/connection-texts";
import { useI18n } from "@/lib/i18n/locale-provider";
import { fillText, type Locale } from "@/lib/i18n/locales";
import { usePlatform } from "@/lib/native-bridge";
import "./nodes.css";

/** The nodes whose name, lower-cased in the user's locale, holds the trimmed search text lower-cased the same way. */
export function filterNodes(nodes: readonly CoreNode[], search: string, locale: Locale): CoreNode[] {
  const needle = search.trim().toLocaleLowerCase(locale);
  if (!needle) return [...nodes];
  return nodes.filter((n) => n.name.toLocaleLowerCase(locale).includes(needle));
}

export function NodesPage() {
  const { locale, messages } = useI18n();
  const t = ConnectionTexts[locale];
  const n = messages.dashboard.nodes;
  const router = useRouter();
  const pathname = usePathname();
  const params = useSearchParams();
  const fromConnection = params.get("from") === "connection";
  const store = useConnection();
  const snapshot = useConnectionStore((s) => s.snapshot);
  const latencies = useConnectionStore((s) => s.latencies);
  const testing = useConnectionStore((s) => s.testing);
  const busy = useConnectionStore((s) => s.busy);
  const intent = useConnectionStore((s) => s.connectionIntent);
  const error = useConnectionStore((s) => s.error);
  const canUseCache = useConnectionStore((s) => s.canUseCache);
  const wide = useIsDesktopWidth();
  const android = usePlatform() === ("android" as string);
  const [search, setSearch] = useState("");
  const choosing = useRef(false);
  const [choosingNode, setChoosingNode] = useState<string | null>(null);

  const nodes = snapshot.profile?.nodes ?? [];
  const shown = filterNodes(nodes, search, locale);
  const runningTest = testing.length > 0;
  const loading = busy && !runningTest && intent === null;
  const failure = error || snapshot.error;

  const address = () => window.location.pathname + window.location.search;
  const choose = async (node: CoreNode) => {
    if (choosing.current || busy) return;
    choosing.current = true;
    setChoosingNode(node.name);
    const group = snapshot.group;
    const at = address();
    try {
      await store.select(group, node.name);
      const after = store.getState();
      if (!after.error && after.snapshot.selected === node.name && after.snapshot.group === group && address() === at) {
        toast.success(fillText(n.selectedSuccess, { node: node.name }));
        if (fromConnection) router.replace("/dashboard/");
      }
    } catch (e) {
      mappedToast.error(e);
    } finally {
      choosing.current = false;
      setChoosingNode(null);
    }
  };

  const showConnect = nodes.length > 0 || displayPhase(snapshot.phase, intent) !== "disconnected" || canUseCache || (wide && !android);

  return (
    <main className="nodes-page" data-testid="nodes-page" data-path={pathname}>
      <header className="nodes-header">
        <div>
          <h1>{messages.dashboard.connect.selectNode}</h1>
          <p>{messages.dashboard.connect.selectNodeDescription}</p>
        </div>
        {nodes.length > 0 && <PageIllustration kind="nodes" size={64} />}
      </header>
      <ConnectionControls includeTrafficCard={false} />
      {nodes.length > 0 && (
        <div className="nodes-toolbar">
          <TextField className="nodes-search" type="search" value={search} placeholder={n.searchPlaceholder} aria-label={n.searchPlaceholder} onChange={(e) => setSearch(e.target.value)} />
          <PillButton variant="secondary" disabled={busy} icon={<span className={cx("nodes-refresh-icon", loading && "nodes-refresh-icon--spin")}>⟳</span>} onClick={() => store.refresh()}>
            {n.refreshNodes}
          </PillButton>
          <PillButton
            variant="secondary"
            disabled={!runningTest && (busy || shown.length === 0)}
            onClick={() => (runningTest ? store.cancelTest() : void store.test(shown.map((s) => s.name)))}
          >
            {runningTest ? t.stopTesting : n.testAllLatency}
          </PillButton>
        </div>
      )}
      {shown.length > 0 ? (
        <ul className="nodes-list">
          {shown.map((node) => {
            const latency = latencies[node.name];
            const underTest = testing.includes(node.name);
            const chosen = node.name === snapshot.selected;
            return (
              <li key={node.name} className={cx("nodes-row", chosen && "nodes-row--chosen")} data-node={node.name}>
                <button type="button" className="nodes-choose" disabled={busy} aria-pressed={chosen} onClick={() => void choose(node)}>
                  <NodeIcon name={node.name} size={32} />
                  <span className="nodes-text">
                    <span className="nodes-name">{node.name}</span>
                    <span className="nodes-kind">{protocolLabel(node.kind)}</span>
                  </span>
                  {chosen && (
                    <span className="nodes-check" aria-hidden="true">
                      ✓
                    </span>
                  )}
                  {choosingNode === node.name && <Spinner />}
                </button>
                <button type="button" className="nodes-latency" disabled={busy} data-testid="latency-chip" onClick={() => void store.test([node.name])}>
                  {underTest ? (
                    n.testingLatency
                  ) : latency === undefined ? (
                    n.testLatency
                  ) : (
                    <LatencyValue latency={latency} timeoutText={n.timeout} />
                  )}
                </button>
              </li>
            );
          })}
        </ul>
      ) : (
        <div className="nodes-empty" data-testid="nodes-empty">
          {search.trim() && nodes.length > 0 ? (
            <>
              <h2>{t.nodesNoMatches}</h2>
              <PillButton variant="secondary" onClick={() => setSearch("")}>
                {t.clearFilters}
              </PillButton>
            </>
          ) : (
            <>
              <h2>{loading ? n.loading : failure ? t.loadFailed : n.empty}</h2>
              {!loading && failure && <p>{ErrorTextMapper(failure, locale)}</p>}
              {!loading && !failure && <p>{t.nodesEmptyHint}</p>}
              <PillButton variant="secondary" busy={loading} onClick={() => store.refresh()}>
                {n.refreshNodes}
              </PillButton>
            </>
          )}
        </div>
      )}
      {showConnect && (
        <div className="nodes-float">
          <ConnectButton />
        </div>
      )}
    </main>
  );
}
