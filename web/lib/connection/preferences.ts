import { LocalKeys, readLocal, writeLocal } from "@/lib/stored-keys";
import { createStore, useStore } from "@/lib/store";

// Layout and network choices of this device. Not read when the page starts:
// the root of the UI loads them once it mounts (and the settings page again),
// so the pre-rendered page and the first client render agree on the defaults.

export type ConnectionLayout = "simple" | "advanced";

export interface ConnectionPreferencesState {
  layout: ConnectionLayout;
  tunEnabled: boolean;
  systemProxyEnabled: boolean;
}

export const defaultConnectionPreferences: ConnectionPreferencesState = {
  layout: "simple",
  tunEnabled: false,
  systemProxyEnabled: true,
};

const STORED_VERSION = 0;

/** Reads the stored form forgivingly: only exact values move a choice off its default. */
export function parseConnectionPreferences(text: string | null): ConnectionPreferencesState {
  let state: Record<string, unknown> = {};
  try {
    const parsed: unknown = text === null ? null : JSON.parse(text);
    const inner = parsed && typeof parsed === "object" ? (parsed as Record<string, unknown>).state : undefined;
    if (inner && typeof inner === "object") state = inner as Record<string, unknown>;
  } catch {
    // unreadable: the defaults hold
  }
  return {
    layout: state.layout === "advanced" ? "advanced" : "simple",
    tunEnabled: state.tunEnabled === true,
    systemProxyEnabled: state.systemProxyEnabled !== false,
  };
}

const store = createStore<ConnectionPreferencesState>({ ...defaultConnectionPreferences });

function persist(): void {
  const { layout, tunEnabled, systemProxyEnabled } = store.getState();
  writeLocal(LocalKeys.connectionPreferences, JSON.stringify({ state: { layout, tunEnabled, systemProxyEnabled }, version: STORED_VERSION }));
}

function set(patch: Partial<ConnectionPreferencesState>): void {
  store.setState(patch);
  persist();
}

export const ConnectionPreferences = {
  getState: store.getState,
  subscribe: store.subscribe,
  /** Takes the stored choices (the defaults for anything missing or unreadable). */
  load(): void {
    store.setState(parseConnectionPreferences(readLocal(LocalKeys.connectionPreferences)));
  },
  setLayout: (layout: ConnectionLayout) => set({ layout }),
  setTunEnabled: (tunEnabled: boolean) => set({ tunEnabled }),
  setSystemProxyEnabled: (systemProxyEnabled: boolean) => set({ systemProxyEnabled }),
  /** Back to the defaults without touching storage (tests, sign-out of a test page). */
  resetForTests: () => store.setState({ ...defaultConnectionPreferences }),
};

export function useConnectionPreferences<T>(selector: (state: ConnectionPreferencesState) => T): T {
  return useStore(store, selector);
}
