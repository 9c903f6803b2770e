import { render, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { ConnectionEventBridge } from "@/components/connection-event-bridge";
import { ConnectionPreferences, ConnectionStoreContext, createConnectionStore, type SubscriptionLookup } from "@/lib/connection";
import { LocaleProvider } from "@/lib/i18n/locale-provider";
import { LocalKeys, WindowEvents } from "@/lib/stored-keys";
import { ThemeProvider } from "@/lib/theme/theme-provider";
import { installFakeCore, sampleProfile } from "../support/fake-core";
import { useAgent, userAgents } from "../support/user-agents";

const lookup: SubscriptionLookup = {
  init: async () => undefined,
  isPPanel: () => false,
  listSubscriptions: async () => [],
  getSubscription: async () => ({ plan_id: 1, subscribe_url: "https://sub.example.test/s?token=x" }),
};

function mount(store = createConnectionStore({ lookup })) {
  const view = render(
    <ThemeProvider>
      <LocaleProvider>
        <ConnectionStoreContext.Provider value={store}>
          <ConnectionEventBridge />
        </ConnectionStoreContext.Provider>
      </LocaleProvider>
    </ThemeProvider>,
  );
  return { store, ...view };
}

const listening = (core: ReturnType<typeof installFakeCore>) => waitFor(() => expect(core.bridge.listeners.size).toBe(3));

beforeEach(() => {
  useAgent(userAgents.windows);
  ConnectionPreferences.resetForTests();
});

describe("ConnectionEventBridge and the connection store", () => {
  it("loads the stored preferences at mount, also without the shell", () => {
    localStorage.setItem(LocalKeys.connectionPreferences, JSON.stringify({ state: { layout: "advanced", tunEnabled: true }, version: 0 }));
    mount();
    expect(ConnectionPreferences.getState()).toEqual({ layout: "advanced", tunEnabled: true, systemProxyEnabled: true });
  });

  it("asks for status at start and loads a signed-in user's subscription when no profile is held", async () => {
    const core = installFakeCore();
    localStorage.setItem(LocalKeys.authData, "a");
    const { store } = mount();
    await waitFor(() => expect(core.ops()).toEqual(["status", "prepare"]));
    await waitFor(() => expect(store.getState().snapshot.phase).toBe("ready"));
  });

  it.each([
    ["signed out", false, false],
    ["the back end already holds a profile", true, true],
  ])("does not load the subscription at start when %s", async (_label, signedIn, held) => {
    const core = installFakeCore();
    if (signedIn) localStorage.setItem(LocalKeys.authData, "a");
    if (held) core.state.profile = sampleProfile;
    const { store } = mount();
    await listening(core);
    await waitFor(() => expect(store.getState().snapshot.profile).toBe(held ? sampleProfile : null));
    expect(core.ops()).toEqual(["status"]);
  });

  it("takes core-state snapshots and runs the toggle on core-toggle", async () => {
    const core = installFakeCore();
    const { store } = mount();
    await listening(core);
    core.state.profile = sampleProfile;
    core.state.phase = "ready";
    core.bridge.emit("core-state", core.snapshot());
    expect(store.getState().snapshot.phase).toBe("ready");
    localStorage.setItem(LocalKeys.authData, "a");
    core.bridge.emit("core-toggle", null);
    await waitFor(() => expect(store.getState().snapshot.phase).toBe("connected"));
    expect(core.ops().slice(-2)).toEqual(["prepare", "network"]);
  });

  it("clears on a storage event once auth_data is gone, and not while it is stored", async () => {
    const core = installFakeCore();
    localStorage.setItem(LocalKeys.authData, "a");
    mount();
    await waitFor(() => expect(core.ops()).toEqual(["status", "prepare"]));
    window.dispatchEvent(new StorageEvent("storage", { key: "theme" }));
    window.dispatchEvent(new Event(WindowEvents.authCleared));
    expect(core.ops()).toEqual(["status", "prepare"]);
    localStorage.removeItem(LocalKeys.authData);
    window.dispatchEvent(new StorageEvent("storage", { key: null }));
    await waitFor(() => expect(core.ops().at(-1)).toBe("clear"));
  });

  it("a new session clears the connection and loads the new subscription", async () => {
    const core = installFakeCore();
    const { store } = mount();
    await listening(core);
    localStorage.setItem(LocalKeys.authData, "b");
    window.dispatchEvent(new Event(WindowEvents.authChanged));
    await waitFor(() => expect(core.ops()).toEqual(["status", "clear", "prepare"]));
    await waitFor(() => expect(store.getState().snapshot.phase).toBe("ready"));
  });

  it("stops its listeners when unmounted and ignores what arrives afterwards", async () => {
    const core = installFakeCore();
    const { store, unmount } = mount();
    await listening(core);
    const callbacks = core.bridge.callbackCount();
    unmount();
    await waitFor(() => expect(core.bridge.listeners.size).toBe(0));
    expect(core.bridge.callbackCount()).toBe(callbacks - 3);
    localStorage.removeItem(LocalKeys.authData);
    window.dispatchEvent(new Event(WindowEvents.authCleared));
    expect(core.ops()).toEqual(["status"]);
    expect(store.getState().snapshot.phase).toBe("disconnected");
  });
});
