// A page with the connection widgets on the connection store, driven by a
// model of the back end's `core_action` and a panel that answers from data the
// test gives it. Built by the browser tests themselves; never part of the export.
import { createRoot } from "react-dom/client";
import "@/app/globals.css";
import { AppToaster } from "@/components/app-toaster";
import { ConnectButton, ConnectionControls, LatencyButton, ModeSelector, NodeSummary, TrafficAllowanceCard, TrafficMeter } from "@/components/connection";
import { ConnectionEventBridge } from "@/components/connection-event-bridge";
import {
  ConnectionStoreContext,
  createConnectionStore,
  type ConnectionStore,
  type PanelSubscriptionRecord,
  type PPanelSubscriptionEntry,
  type SubscriptionLookup,
} from "@/lib/connection";
import { LocaleProvider } from "@/lib/i18n/locale-provider";
import { ThemeConfigProvider } from "@/lib/theme/theme-config-provider";
import { ThemeProvider } from "@/lib/theme/theme-provider";
import { installFakeCore, type FakeCore } from "../../../support/fake-core";

export interface PanelData {
  ppanel: boolean;
  list: PPanelSubscriptionEntry[];
  record: PanelSubscriptionRecord;
}

declare global {
  interface Window {
    __conn: { core: FakeCore; store: ConnectionStore; panel: PanelData };
    /** Set by the test before the page loads: what the panel answers. */
    __connPanel?: Partial<PanelData>;
  }
}

const core = installFakeCore();
const panel: PanelData = {
  ppanel: false,
  list: [],
  record: { plan_id: 1, subscribe_url: "https://sub.example.test/s?token=t", expired_at: null, transfer_enable: 0 },
  ...window.__connPanel,
};
// The panel is read at each call, so a test may change its answers between steps.
const lookup: SubscriptionLookup = {
  init: async () => undefined,
  isPPanel: () => window.__conn.panel.ppanel,
  listSubscriptions: async () => window.__conn.panel.list,
  getSubscription: async (list) => {
    const { ppanel, record } = window.__conn.panel;
    if (!ppanel) return record;
    const chosen = localStorage.getItem("ppanel_subscription_id");
    const entry = (list ?? []).find((e) => String(e.id) === chosen) ?? (list ?? [])[0];
    return { ...record, plan_id: entry?.id ?? record.plan_id };
  },
};
const store = createConnectionStore({ lookup });
window.__conn = { core, store, panel };

function Widgets() {
  return (
    <main className="conn-test-page">
      <section className="conn-test-panel" aria-label="Full">
        <ConnectionControls />
        <ModeSelector />
        <NodeSummary />
        <ConnectButton />
      </section>
      <section className="conn-test-panel" aria-label="Compact">
        <ConnectionControls compact includeTrafficCard={false} />
        <ModeSelector />
        <NodeSummary compact />
        <ConnectButton compact showConnectAction />
      </section>
      <section className="conn-test-panel" aria-label="Pieces">
        <TrafficAllowanceCard variant="standalone" />
        <TrafficMeter usedPercent={80} variant="profile" remaining={1536} />
        <div data-testid="tokyo-latency">
          <LatencyButton node="JP Tokyo 02" withText />
        </div>
      </section>
    </main>
  );
}

const style = document.createElement("style");
style.textContent = `
  .conn-test-page { display: grid; gap: 16px; padding: 16px; grid-template-columns: repeat(auto-fit, minmax(300px, 1fr)); max-width: 1200px; margin: 0 auto; align-items: start; }
  .conn-test-panel { display: flex; flex-direction: column; gap: 12px; padding: 16px; border: 1px solid var(--border); border-radius: 20px; background: var(--background); }
`;
document.head.append(style);

createRoot(document.getElementById("root")!).render(
  <ThemeProvider>
    <LocaleProvider>
      <ConnectionStoreContext.Provider value={store}>
        <ConnectionEventBridge />
        <ThemeConfigProvider>
          <Widgets />
        </ThemeConfigProvider>
      </ConnectionStoreContext.Provider>
      <AppToaster />
    </LocaleProvider>
  </ThemeProvider>,
);
