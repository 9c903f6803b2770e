import { createContext, useContext } from "react";
import { connectionText } from "@/lib/error-text-mapper";
import type { ConnectionTextKey } from "@/lib/i18n/connection-texts";
import { sha256Hex } from "@/lib/middleware/signature";
import { detectPlatform, inDesktopShell, listenEvent, stopListening } from "@/lib/native-bridge";
import { BackendEvents, LocalKeys, readLocal, writeLocal } from "@/lib/stored-keys";
import { createStore, useStore } from "@/lib/store";
import { callCore, connectionErrorText } from "./call-core";
import { ConnectionPreferences } from "./preferences";
import { readRecentNodes, rememberRecentNode } from "./recent-nodes";
import type { SubscriptionLookup } from "./subscription-lookup";
import { quotaFromSubscription } from "./traffic";
import { emptySnapshot, type CoreStatus, type PanelSubscriptionRecord, type ProxyMode } from "./types";

export type ConnectionIntent = "connect" | "disconnect" | null;
export type Latency = number | "timeout";

/** One rate sample of the current session: Mbit/s and the open connection count. */
export interface HistorySample {
  upload: number;
  download: number;
  connections: number;
}

/** The current subscription's allowance and the fields its reset countdown reads. */
export interface TrafficSlice {
  remaining: number | null;
  usedPercent: number | null;
  reset_day: unknown;
  next_reset_at: unknown;
  expired_at: unknown;
}

export interface SubscriptionChoice {
  id: string;
  name: string;
}

export interface ConnectionState {
  snapshot: CoreStatus;
  recentNodes: string[];
  connectionIntent: ConnectionIntent;
  busy: boolean;
  modeChanging: boolean;
  error: string | null;
  latencies: Record<string, Latency>;
  testing: string[];
  history: HistorySample[];
  canUseCache: boolean;
  subscriptions: SubscriptionChoice[];
  subscriptionId: string;
  traffic: TrafficSlice | null;
}

export interface NetworkChoices {
  tun: "true" | "false";
  system_proxy: "true" | "false";
}

const HISTORY_LIMIT = 40;

const flag = (on: boolean): "true" | "false" => (on ? "true" : "false");

/** The "network" arguments from the stored choices; the system proxy is never asked for together with TUN. */
export function networkChoices(): NetworkChoices {
  if (detectPlatform() === "android") return { tun: "true", system_proxy: "false" };
  const { tunEnabled, systemProxyEnabled } = ConnectionPreferences.getState();
  return { tun: flag(tunEnabled), system_proxy: flag(systemProxyEnabled && !tunEnabled) };
}

/** Lowercase hex SHA-256 of the session, plan and chosen subscription: the back end keeps one profile per owner. */
export function ownerDigest(authData: string, planId: unknown, subscriptionId: string): Promise<string> {
  return sha256Hex(`${authData}:${planId}:${subscriptionId}`);
}

function initialState(): ConnectionState {
  return {
    snapshot: emptySnapshot,
    recentNodes: [],
    connectionIntent: null,
    busy: false,
    modeChanging: false,
    error: null,
    latencies: {},
    testing: [],
    history: [],
    canUseCache: false,
    subscriptions: [],
    subscriptionId: "",
    traffic: null,
  };
}

/** A failure of the flow's own checks, in the words of the connection texts. */
class FlowError extends Error {
  constructor(key: ConnectionTextKey) {
    super(connectionText(key));
  }
}

const hasExpired = (record: PanelSubscriptionRecord, nowMs: number) =>
  typeof record.expired_at === "number" && record.expired_at > 0 && record.expired_at * 1000 < nowMs;

function storedAuth(): string | null {
  const value = readLocal(LocalKeys.authData);
  return value ? value : null;
}

export type ConnectionStore = ReturnType<typeof createConnectionStore>;

export function createConnectionStore(options: { lookup?: SubscriptionLookup | null } = {}) {
  const store = createStore<ConnectionState>(initialState());
  const get = store.getState;
  const set = store.setState;
  let lookup = options.lookup ?? null;
  // Raised by `clear`: replies of operations started before it are dropped.
  let connectGeneration = 0;
  // Raised by each latency test and by `cancelTest`: results of older tests are dropped.
  let testGeneration = 0;
  let runningTest: string | null = null;

  const connected = () => get().snapshot.phase === "connected";
  const fail = (error: unknown) => set({ error: connectionErrorText(error) });

  function receive(next: CoreStatus): void {
    if (!next || typeof next !== "object" || Array.isArray(next)) return;
    const snapshot: CoreStatus = { ...emptySnapshot, ...next };
    const current = get().snapshot;
    const isConnected = snapshot.phase === "connected";
    let history = isConnected && snapshot.stats?.session_id === current.stats?.session_id ? get().history : [];
    if (isConnected && snapshot.stats?.traffic_available !== false) {
      const sample: HistorySample = {
        upload: (8 * snapshot.upload) / 1_000_000,
        download: (8 * snapshot.download) / 1_000_000,
        connections: snapshot.stats?.active_connections ?? 0,
      };
      history = [...history, sample].slice(-HISTORY_LIMIT);
    }
    set({ snapshot, history, recentNodes: readRecentNodes() });
  }

  async function receiveStatus(generation: number): Promise<CoreStatus | null> {
    try {
      const status = await callCore<CoreStatus>("status");
      if (generation !== connectGeneration) return null;
      receive(status);
      return status;
    } catch {
      return null;
    }
  }

  async function runAction(op: string, args: unknown, transient?: string): Promise<void> {
    if (get().busy) return;
    const generation = connectGeneration;
    const phaseBefore = get().snapshot.phase;
    set((s) => ({
      busy: true,
      modeChanging: op === "mode",
      error: null,
      snapshot: transient ? { ...s.snapshot, phase: transient } : s.snapshot,
    }));
    try {
      const reply = await callCore<CoreStatus>(op, args);
      if (generation === connectGeneration) receive(reply);
    } catch (error) {
      if (generation !== connectGeneration) return;
      fail(error);
      const status = await receiveStatus(generation);
      // Without the back end's word the transient phase would stay on screen
      // until the next status event; show the phase from before instead.
      if (!status && transient && get().snapshot.phase === transient) {
        set((s) => ({ snapshot: { ...s.snapshot, phase: phaseBefore } }));
      }
    } finally {
      set({ busy: false, modeChanging: false });
    }
  }

  /** The connect flow up to a loaded profile; true when "prepare" answered for this flow. */
  async function prepareFlow(): Promise<boolean> {
    if (get().busy) return false;
    const generation = connectGeneration;
    set({ busy: true, error: null, canUseCache: false });
    let found = false;
    let auth: string | null = null;
    const stale = () => generation !== connectGeneration || (auth !== null && readLocal(LocalKeys.authData) !== auth);
    try {
      if (!inDesktopShell()) throw new FlowError("desktop");
      auth = storedAuth();
      if (auth === null) throw new FlowError("loginRequired");
      if (connected()) throw new FlowError("disconnectFirst");
      if (!lookup) throw new Error("The panel client is not available");
      const panel = lookup;
      await panel.init();

      let record: PanelSubscriptionRecord;
      if (panel.isPPanel()) {
        const list = await panel.listSubscriptions();
        if (stale()) return false;
        const entries = Array.isArray(list) ? list : [];
        const active: SubscriptionChoice[] = entries
          .filter((entry) => entry && entry.status === 1)
          .map((entry) => ({
            id: String(entry.id),
            name: entry.subscribe?.name ? String(entry.subscribe.name) : connectionText("plan") + " " + String(entry.id),
          }));
        let chosen = readLocal(LocalKeys.ppanelSubscriptionId) ?? "";
        set({ subscriptions: active, subscriptionId: chosen });
        if (active.length === 0) {
          await callCore("clear");
          throw new FlowError("subscriptionMissing");
        }
        if (!active.some((s) => s.id === chosen)) {
          if (active.length > 1) {
            await callCore("clear");
            throw new FlowError("choosePlan");
          }
          chosen = active[0].id;
          writeLocal(LocalKeys.ppanelSubscriptionId, chosen);
          set({ subscriptionId: chosen });
        }
        record = await panel.getSubscription(entries);
      } else {
        record = await panel.getSubscription();
      }
      if (stale()) return false;

      record = record && typeof record === "object" ? record : {};
      updateTraffic(record);
      if (hasExpired(record, Date.now())) {
        await callCore("clear");
        throw new FlowError("expired");
      }
      const url = typeof record.subscribe_url === "string" ? record.subscribe_url : "";
      if (url === "") {
        await callCore("clear");
        throw new FlowError("noUrl");
      }
      found = true;
      const owner = await ownerDigest(auth, record.plan_id, readLocal(LocalKeys.ppanelSubscriptionId) ?? "");
      const reply = await callCore<CoreStatus>("prepare", { url, owner });
      if (generation !== connectGeneration) return false;
      receive(reply);
      set({ latencies: {} });
      return true;
    } catch (error) {
      if (stale()) return false;
      fail(error);
      const status = await receiveStatus(generation);
      if (found && status?.profile) set({ canUseCache: true });
      return false;
    } finally {
      set({ busy: false });
    }
  }

  async function refresh(): Promise<void> {
    await prepareFlow();
  }

  async function toggle(): Promise<void> {
    const { busy, connectionIntent } = get();
    if (busy || connectionIntent) return;
    try {
      if (connected()) {
        set({ connectionIntent: "disconnect", error: null });
        await runAction("stop", null, "disconnecting");
        return;
      }
      set({ connectionIntent: "connect", error: null });
      // A flow that ended quietly (cleared, or another session meanwhile)
      // must not go on to connect with whatever profile is still loaded.
      const prepared = await prepareFlow();
      const after = get();
      if (!prepared || !after.snapshot.profile || after.error) return;
      await runAction("network", networkChoices(), "connecting");
    } finally {
      set({ connectionIntent: null });
    }
  }

  async function connectCached(): Promise<void> {
    if (!get().canUseCache) return;
    await runAction("network", networkChoices(), "connecting");
  }

  async function select(group: string, node: string): Promise<void> {
    if (get().busy) return;
    await runAction("select", { group, node });
    const s = get();
    if (!s.error && s.snapshot.selected === node) set({ recentNodes: rememberRecentNode(node) });
  }

  async function mode(value: ProxyMode): Promise<void> {
    await runAction("mode", { mode: value });
  }

  async function changeNetwork(send: boolean): Promise<void> {
    if (!send) return;
    set({ connectionIntent: "connect", error: null });
    try {
      await runAction("network", networkChoices(), "connecting");
    } finally {
      set({ connectionIntent: null });
    }
  }

  const networkLocked = () => detectPlatform() === "android" || get().busy || get().connectionIntent !== null;

  async function setTun(on: boolean): Promise<void> {
    if (networkLocked()) return;
    ConnectionPreferences.setTunEnabled(on);
    await changeNetwork(connected());
  }

  async function setSystemProxy(on: boolean): Promise<void> {
    if (networkLocked()) return;
    ConnectionPreferences.setSystemProxyEnabled(on);
    await changeNetwork(connected() && !ConnectionPreferences.getState().tunEnabled);
  }

  async function setLan(on: boolean): Promise<void> {
    if (get().busy || get().connectionIntent) return;
    const args = { enabled: flag(on) };
    if (!connected()) {
      await runAction("set-lan", args);
      return;
    }
    set({ connectionIntent: "connect" });
    try {
      await runAction("set-lan", args, "connecting");
    } finally {
      set({ connectionIntent: null });
    }
  }

  async function test(nodes: string[]): Promise<void> {
    if (get().busy || nodes.length === 0) return;
    if (!get().snapshot.profile) {
      set({ error: connectionText("loadNodes") });
      return;
    }
    const generation = ++testGeneration;
    const id = crypto.randomUUID();
    runningTest = id;
    const wanted = new Set(nodes);
    set({ busy: true, testing: [...nodes], error: null });
    const current = () => generation === testGeneration;
    let listening: ReturnType<typeof listenEvent> | null = null;
    try {
      listening = listenEvent<{ id?: unknown; node?: unknown; delay?: unknown }>(BackendEvents.coreLatency, (event) => {
        const payload = event.payload;
        if (!current() || !payload || payload.id !== id || typeof payload.node !== "string" || !wanted.has(payload.node)) return;
        const node = payload.node;
        const delay: Latency = typeof payload.delay === "number" ? payload.delay : "timeout";
        set((s) => ({ latencies: { ...s.latencies, [node]: delay }, testing: s.testing.filter((n) => n !== node) }));
      });
      // The results come only as events: listen first, then start the batch.
      await listening.catch(() => undefined);
      if (!current()) return;
      await callCore("latency-batch", { id, nodes });
    } catch (error) {
      if (current()) fail(error);
    } finally {
      if (listening) stopListening(listening);
      if (current()) {
        runningTest = null;
        set({ busy: false, testing: [] });
      }
    }
  }

  function cancelTest(): void {
    const id = runningTest;
    if (id === null) return;
    testGeneration++;
    runningTest = null;
    set({ busy: false, testing: [] });
    callCore("cancel-latency", { id }).catch(() => undefined);
  }

  async function chooseSubscription(id: string): Promise<void> {
    const s = get();
    if (s.busy || connected() || !s.subscriptions.some((choice) => choice.id === id)) return;
    try {
      await callCore("clear");
    } catch (error) {
      fail(error);
      return;
    }
    writeLocal(LocalKeys.ppanelSubscriptionId, id);
    set({ subscriptionId: id, traffic: null, snapshot: emptySnapshot, history: [], latencies: {}, canUseCache: false });
    await prepareFlow();
  }

  function updateTraffic(record: PanelSubscriptionRecord | null | undefined): void {
    if (!record || record.plan_id === undefined || record.plan_id === null) {
      set({ traffic: null });
      return;
    }
    const quota = quotaFromSubscription(record) ?? { remaining: null, usedPercent: null };
    set({ traffic: { ...quota, reset_day: record.reset_day, next_reset_at: record.next_reset_at, expired_at: record.expired_at } });
  }

  async function clear(): Promise<void> {
    cancelTest();
    connectGeneration++;
    await callCore("clear");
    set({
      snapshot: emptySnapshot,
      traffic: null,
      history: [],
      latencies: {},
      subscriptions: [],
      error: null,
      canUseCache: false,
      subscriptionId: "",
    });
  }

  return {
    getState: get,
    subscribe: store.subscribe,
    /** @internal the observable state, for `useConnectionStore` */
    state: store,
    receive,
    refresh,
    toggle,
    connectCached,
    select,
    mode,
    setTun,
    setSystemProxy,
    setLan,
    test,
    cancelTest,
    chooseSubscription,
    updateTraffic,
    clear,
    /** Gives the connect flow its way to the panel (the panel client). */
    setSubscriptionLookup(next: SubscriptionLookup | null): void {
      lookup = next;
    },
  };
}

/** The page's one connection store; every page reads the same instance. */
export const connectionStore = createConnectionStore();

/** Which store the widgets below it use: the page's one store, or another in a test. */
export const ConnectionStoreContext = createContext<ConnectionStore>(connectionStore);

/** The store's operations for a component. */
export function useConnection(): ConnectionStore {
  return useContext(ConnectionStoreContext);
}

/** One slice of the store's state for a component; it redraws when that slice changes. */
export function useConnectionStore<T>(selector: (state: ConnectionState) => T): T {
  return useStore(useContext(ConnectionStoreContext).state, selector);
}
