// The settings page on the connection store, with a model of the back end's
// settings and island commands; its service transport calls go to the relay
// the test gives the page. Built by the browser tests themselves; never part
// of the export.
import { createRoot } from "react-dom/client";
import "@/app/globals.css";
import { AppToaster } from "@/components/app-toaster";
import { ConnectionEventBridge } from "@/components/connection-event-bridge";
import { ApiProxyDialog } from "@/components/settings/api-proxy-panel";
import { DashboardSettings } from "@/components/settings/dashboard-settings";
import { ConnectionStoreContext, createConnectionStore, type ConnectionStore } from "@/lib/connection";
import { LocaleProvider } from "@/lib/i18n/locale-provider";
import { ThemeConfigProvider } from "@/lib/theme/theme-config-provider";
import { ThemeProvider } from "@/lib/theme/theme-provider";
import { installFakeSettingsBackend, type FakeSettingsBackend } from "../../../support/fake-settings";

export interface SettingsSetup {
  /** Without it the page runs as in a plain browser. */
  bridge: boolean;
  stored?: unknown;
  island?: boolean | string;
  /** Calls held from the start (see FakeSettingsBackend.hold). */
  hold?: string[];
  /** Shows the API-proxy panel's dialog form (as on the sign-in pages) instead of the page. */
  dialog?: boolean;
}

declare global {
  interface Window {
    __settings: { backend: FakeSettingsBackend | null; store: ConnectionStore; changes: number };
    __settingsSetup?: SettingsSetup;
  }
}

const setup: SettingsSetup = window.__settingsSetup ?? { bridge: true };
let backend: FakeSettingsBackend | null = null;
if (setup.bridge) {
  backend = installFakeSettingsBackend(setup.stored);
  if (setup.island !== undefined) backend.island = setup.island;
  for (const name of setup.hold ?? []) backend.hold(name);
}
const store = createConnectionStore({ lookup: null });
window.__settings = { backend, store, changes: 0 };

createRoot(document.getElementById("root")!).render(
  <ThemeProvider>
    <LocaleProvider>
      <ConnectionStoreContext.Provider value={store}>
        <ConnectionEventBridge />
        <ThemeConfigProvider>
          <>
            {setup.dialog ? (
              <div className="settings-page" data-testid="dialog-host">
                <ApiProxyDialog onChanged={() => window.__settings.changes++} />
              </div>
            ) : (
              <DashboardSettings />
            )}
          </>
        </ThemeConfigProvider>
      </ConnectionStoreContext.Provider>
      <AppToaster />
    </LocaleProvider>
  </ThemeProvider>,
);
