"use client";

import Link from "next/link";
import { useRouter } from "next/navigation";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { toast } from "sonner";
import {
  ConnectButton,
  ConnectionControls,
  LatencyButton,
  LatencyValue,
  ModeSelector,
  NodeIcon,
  NodeSummary,
  nodesFromConnection,
  connectionStatusText,
  protocolLabel,
  routeTone,
  TrafficAllowanceCard,
} from "@/components/connection";
import { cx } from "@/components/kit/cx";
import { useIsDesktopWidth } from "@/components/use-desktop-width";
import { callCore, pickRecentNodes, useConnection, useConnectionPreferences, useConnectionStore, type CoreNode } from "@/lib/connection";
import { mappedToast } from "@/lib/error-text-mapper";
import { ConnectionTexts } from "@/lib/i18n/connection-texts";
import { useI18n } from "@/lib/i18n/locale-provider";
import { fillText } from "@/lib/i18n/locales";
import { inDesktopShell, usePlatform } from "@/lib/native-bridge";
import { SessionStore } from "@/lib/panel/session";
import { BottomSheet } from "./bottom-sheet";
import { ConnectionMap } from "./connection-map";
import { DiagnosisCard, ExitStrip, LanCard, LiveConnectionsCard, MemoryCard, NetworkSwitches, RateChips, StatusBanner, TrafficCard } from "./home-parts";
import { useDiagnosis } from "./use-diagnosis";
import "./home.css";

type LocalNetwork = { lan_ip?: string | null; allow_lan?: boolean };

function SimpleLayout({ wide, android }: { wide: boolean; android: boolean }) {
  const { locale, messages } = useI18n();
  const snapshot = useConnectionStore((s) => s.snapshot);
  const intent = useConnectionStore((s) => s.connectionIntent);
  const connected = snapshot.phase === "connected";
  const showRates = connected && intent === null;
  const map = (
    <ConnectionMap
      nodes={snapshot.profile?.nodes ?? []}
      selected={snapshot.selected}
      live={connected}
      zoom={wide ? 1.24 : 1.04}
      focusX={wide ? 102 : 132.5}
      android={android}
      className="home-map"
    />
  );
  if (wide) {
    return (
      <div className="home-simple home-simple--wide" data-layout="simple">
        {map}
        <aside className="home-panel" data-testid="connect-panel">
          <StatusBanner />
          <ConnectionControls />
          <ModeSelector />
          <NodeSummary />
          <ConnectButton className="home-panel-connect" />
        </aside>
        {showRates && <RateChips className="home-rates--float" />}
      </div>
    );
  }
  return (
    <div className="home-simple home-simple--narrow" data-layout="simple">
      {map}
      <BottomSheet
        label={ConnectionTexts[locale].connectionDetails}
        foot={
          <>
            <ModeSelector />
            <div className="home-sheet-row">
              <NodeSummary compact className="home-sheet-node" />
              <ConnectButton compact />
            </div>
          </>
        }
        expandedExtra={
          <>
            <StatusBanner />
            <TrafficAllowanceCard />
            {showRates && <RateChips />}
          </>
        }
      >
        {(open) => <ConnectionControls includeTrafficCard={false} compact={!open} />}
      </BottomSheet>
      <span hidden>{messages.dashboard.connect.selectNode}</span>
    </div>
  );
}

const CARD_MIN = 172;
const CARD_GAP = 12;

function RecentNodes() {
  const { locale, messages } = useI18n();
  const t = ConnectionTexts[locale];
  const store = useConnection();
  const snapshot = useConnectionStore((s) => s.snapshot);
  const recent = useConnectionStore((s) => s.recentNodes);
  const latencies = useConnectionStore((s) => s.latencies);
  const busy = useConnectionStore((s) => s.busy);
  const [choosing, setChoosing] = useState<string | null>(null);
  const [columns, setColumns] = useState(1);
  const grid = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = grid.current;
    if (!el) return;
    const measure = () => setColumns(Math.max(1, Math.min(5, Math.floor((el.clientWidth + CARD_GAP) / (CARD_MIN + CARD_GAP)))));
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  const nodes = pickRecentNodes(snapshot.profile?.nodes ?? [], recent, 5);
  const choose = async (node: CoreNode) => {
    if (busy || choosing) return;
    const group = snapshot.group;
    setChoosing(node.name);
    try {
      await store.select(group, node.name);
      const after = store.getState();
      if (!after.error && after.snapshot.selected === node.name && after.snapshot.group === group) {
        toast.success(fillText(messages.dashboard.nodes.selectedSuccess, { node: node.name }));
      }
    } catch (error) {
      mappedToast.error(error);
    } finally {
      setChoosing(null);
    }
  };
  return (
    <section className="home-recent" aria-label={t.recentNodes}>
      <div className="home-card-title-row">
        <h2 className="home-card-title">{t.recentNodes}</h2>
        <Link href={nodesFromConnection} className="home-link">
          {t.allNodes}
        </Link>
      </div>
      <div ref={grid} className="home-recent-grid" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}>
        {nodes.map((node) => {
          const latency = latencies[node.name];
          return (
            <div key={node.name} className={cx("home-node-card", node.name === snapshot.selected && "home-node-card--chosen")}>
              <button type="button" className="home-node-choose" disabled={busy || (choosing !== null && choosing !== node.name)} onClick={() => void choose(node)}>
                <NodeIcon name={node.name} size={28} />
                <span className="home-node-text">
                  <span className="home-node-name">{node.name}</span>
                  <span className="home-node-meta">
                    {protocolLabel(node.kind)} ·{" "}
                    {latency === undefined ? messages.dashboard.nodes.testLatency : <LatencyValue latency={latency} timeoutText={messages.dashboard.nodes.timeout} />}
                  </span>
                </span>
              </button>
              <LatencyButton node={node.name} />
            </div>
          );
        })}
      </div>
    </section>
  );
}

function AdvancedLayout({ wide, android, platform, lan, onLanChanged }: { wide: boolean; android: boolean; platform: string | null; lan: LocalNetwork | null; onLanChanged: () => void }) {
  const { locale, messages } = useI18n();
  const t = ConnectionTexts[locale];
  const snapshot = useConnectionStore((s) => s.snapshot);
  const intent = useConnectionStore((s) => s.connectionIntent);
  const connected = snapshot.phase === "connected";
  const diagnosis = useDiagnosis();
  const routed = routeTone(snapshot, intent) === "routed";
  return (
    <div className="home-advanced" data-layout="advanced">
      <header className="home-header">
        <h1>{messages.dashboard.menu.nodes}</h1>
        <p>{t.overviewHint}</p>
      </header>
      <section className={cx("home-hero", wide && "home-hero--wide")}>
        <ConnectionMap nodes={snapshot.profile?.nodes ?? []} selected={snapshot.selected} live={routed} zoom={wide && !android ? 1.24 : 1.04} focusX={132.5} android={android} className="home-hero-map" />
        <div className="home-hero-body">
          <NodeSummary compact statusLine={<span className="home-hero-status" data-testid="hero-status">{connectionStatusText(snapshot, intent, t, messages)}</span>} />
          <ConnectButton showConnectAction />
        </div>
      </section>
      <RecentNodes />
      {connected && <ExitStrip diagnosis={diagnosis} />}
      <TrafficAllowanceCard variant="standalone" />
      <div className="home-grid">
        <TrafficCard direction="upload" />
        <TrafficCard direction="download" />
        <section className="home-card" aria-label={t.network}>
          <h2 className="home-card-title">{t.network}</h2>
          <ModeSelector />
          <NetworkSwitches platform={platform} />
          <ConnectionControls includeTrafficCard={false} />
        </section>
        <LanCard reply={lan} onChanged={onLanChanged} />
        <MemoryCard />
        <LiveConnectionsCard />
        <DiagnosisCard diagnosis={diagnosis} />
      </div>
    </div>
  );
}

/** "/dashboard/": the connection panel in the user's layout; a signed-out user goes to "/login/". */
export function HomePage() {
  const router = useRouter();
  const [signedIn, setSignedIn] = useState<boolean | null>(null);
  const layout = useConnectionPreferences((p) => p.layout);
  const desktopWidth = useIsDesktopWidth();
  const platform = usePlatform();
  const android = platform === ("android" as string);
  const wide = desktopWidth && !android;
  const [lan, setLan] = useState<LocalNetwork | null>(null);

  useEffect(() => {
    const present = SessionStore.hydrateFromStorage();
    setSignedIn(present);
    if (!present) router.replace("/login/");
  }, [router]);

  const readLan = () => {
    if (!inDesktopShell()) return;
    callCore<LocalNetwork>("local-network")
      .then((reply) => setLan(reply && typeof reply === "object" ? reply : null))
      .catch(() => undefined);
  };
  useEffect(() => {
    if (signedIn) readLan();
  }, [signedIn]);

  if (!signedIn) return <div className="home-empty" data-testid="home-waiting" />;
  return (
    <main className="home" data-testid="home-page">
      {layout === "advanced" ? <AdvancedLayout wide={wide} android={android} platform={platform} lan={lan} onLanChanged={readLan} /> : <SimpleLayout wide={wide} android={android} />}
    </main>
  );
}
