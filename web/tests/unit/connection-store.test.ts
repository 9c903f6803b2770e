import { createHash } from "node:crypto";
import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  callCore,
  ConnectionPreferences,
  createConnectionStore,
  parseConnectionPreferences,
  pickRecentNodes,
  quotaFromSubscription,
  readRecentNodes,
  rememberRecentNode,
  resetCountdown,
  type CoreStatus,
  type PanelSubscriptionRecord,
  type PPanelSubscriptionEntry,
  type SubscriptionLookup,
} from "@/lib/connection";
import { ConnectionTexts } from "@/lib/i18n/connection-texts";
import { LocalKeys } from "@/lib/stored-keys";
import { installFakeCore, sampleProfile } from "../support/fake-core";
import { useAgent, userAgents } from "../support/user-agents";

const en = ConnectionTexts["en-US"];
const AUTH = "Bearer session-1";
const URL_1 = "https://sub.example.test/api/sub?token=t1";

interface PanelOptions {
  ppanel?: boolean;
  list?: PPanelSubscriptionEntry[];
  record?: PanelSubscriptionRecord;
  /** Hold the lookup's first answer until the returned function is called. */
  deferList?: boolean;
}

/** A panel that answers from fixed data and records what the flow asked. */
function fakePanel(options: PanelOptions = {}) {
  const asked: string[] = [];
  let releaseList: (() => void) | null = null;
  const lookup: SubscriptionLookup = {
    init: async () => undefined,
    isPPanel: () => options.ppanel === true,
    listSubscriptions: () => {
      asked.push("list");
      const list = options.list ?? [];
      if (!options.deferList) return Promise.resolve(list);
      return new Promise((resolve) => (releaseList = () => resolve(list)));
    },
    getSubscription: async (list) => {
      asked.push(list ? "subscription(list)" : "subscription");
      return options.record ?? { plan_id: 7, subscribe_url: URL_1, expired_at: null, transfer_enable: 1000, u: 100, d: 150 };
    },
  };
  return { lookup, asked, release: () => releaseList?.() };
}

const flush = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};

/** Waits until the store has sent the operation (the owner digest is computed off the script thread). */
const sent = (core: ReturnType<typeof installFakeCore>, op: string) => vi.waitFor(() => expect(core.ops()).toContain(op));

const sha256 = (text: string) => createHash("sha256").update(text, "utf8").digest("hex");

function signIn(auth = AUTH) {
  localStorage.setItem(LocalKeys.authData, auth);
}

beforeEach(() => {
  useAgent(userAgents.windows);
  ConnectionPreferences.resetForTests();
});

describe("connect flow", () => {
  it("prepares the subscription under the owner digest, then connects with the stored choices as texts", async () => {
    const core = installFakeCore();
    signIn();
    const panel = fakePanel();
    const store = createConnectionStore({ lookup: panel.lookup });
    await store.toggle();

    expect(core.ops()).toEqual(["prepare", "network"]);
    const [prepare] = core.argsOf("prepare") as { url: string; owner: string }[];
    expect(prepare.url).toBe(URL_1);
    expect(prepare.owner).toMatch(/^[0-9a-f]{64}$/);
    expect(prepare.owner).toBe(sha256(`${AUTH}:7:`));
    expect(core.argsOf("network")).toEqual([{ tun: "false", system_proxy: "true" }]);
    const s = store.getState();
    expect(s.snapshot.phase).toBe("connected");
    expect([s.busy, s.connectionIntent, s.error]).toEqual([false, null, null]);
    expect(s.traffic).toMatchObject({ remaining: 750, usedPercent: 25 });
  });

  it("takes the chosen PPanel subscription into the owner, and a null plan as the text null", async () => {
    signIn();
    localStorage.setItem(LocalKeys.ppanelSubscriptionId, "42");
    const core = installFakeCore();
    const panel = fakePanel({
      ppanel: true,
      list: [{ id: 42, status: 1, subscribe: { name: "Pro" } }],
      record: { plan_id: null, subscribe_url: URL_1 },
    });
    await createConnectionStore({ lookup: panel.lookup }).refresh();
    expect((core.argsOf("prepare")[0] as { owner: string }).owner).toBe(sha256(`${AUTH}:null:42`));
    expect(panel.asked).toEqual(["list", "subscription(list)"]);
  });

  it.each([
    ["TUN off, system proxy on", { tunEnabled: false, systemProxyEnabled: true }, userAgents.windows, { tun: "false", system_proxy: "true" }],
    ["TUN on never asks for the system proxy too", { tunEnabled: true, systemProxyEnabled: true }, userAgents.windows, { tun: "true", system_proxy: "false" }],
    ["both off", { tunEnabled: false, systemProxyEnabled: false }, userAgents.windows, { tun: "false", system_proxy: "false" }],
    ["Android is always TUN", { tunEnabled: false, systemProxyEnabled: true }, userAgents.android, { tun: "true", system_proxy: "false" }],
  ])("network choices: %s", async (_label, prefs, ua, expected) => {
    useAgent(ua);
    localStorage.setItem(LocalKeys.connectionPreferences, JSON.stringify({ state: { layout: "simple", ...prefs }, version: 0 }));
    ConnectionPreferences.load();
    const core = installFakeCore();
    signIn();
    await createConnectionStore({ lookup: fakePanel().lookup }).toggle();
    expect(core.argsOf("network")).toEqual([expected]);
  });

  it("a second toggle while the first is under way does nothing, before and after the prepare", async () => {
    const core = installFakeCore();
    signIn();
    const store = createConnectionStore({ lookup: fakePanel().lookup });
    core.hold("prepare");
    core.hold("network");
    const first = store.toggle();
    await sent(core, "prepare");
    await store.toggle();
    expect(core.ops()).toEqual(["prepare"]);
    await core.release("prepare");
    await sent(core, "network");
    expect(store.getState().snapshot.phase).toBe("connecting");
    await store.toggle();
    expect(core.ops()).toEqual(["prepare", "network"]);
    await core.release("network");
    await first;
    expect(store.getState().snapshot.phase).toBe("connected");
  });

  it("disconnects through stop with the transient phase, keeping the profile", async () => {
    const core = installFakeCore();
    signIn();
    const store = createConnectionStore({ lookup: fakePanel().lookup });
    await store.toggle();
    core.hold("stop");
    const off = store.toggle();
    await flush();
    expect(store.getState().snapshot.phase).toBe("disconnecting");
    expect(store.getState().connectionIntent).toBe("disconnect");
    await core.release("stop");
    await off;
    expect(store.getState().snapshot.phase).toBe("ready");
    expect(store.getState().snapshot.profile).not.toBeNull();
  });

  it("clear during a pending prepare leaves the empty snapshot", async () => {
    const core = installFakeCore();
    signIn();
    const store = createConnectionStore({ lookup: fakePanel().lookup });
    core.hold("prepare");
    const connecting = store.toggle();
    await sent(core, "prepare");
    await store.clear();
    await core.release("prepare");
    await connecting;
    const s = store.getState();
    expect(s.snapshot).toMatchObject({ phase: "disconnected", profile: null, selected: "" });
    expect(s.error).toBeNull();
    expect(core.ops()).toEqual(["prepare", "clear"]);
  });

  it("a change of auth_data while the panel answers ends the flow quietly", async () => {
    const core = installFakeCore();
    signIn();
    const panel = fakePanel({ ppanel: true, deferList: true, list: [{ id: 1, status: 1 }] });
    const store = createConnectionStore({ lookup: panel.lookup });
    const connecting = store.toggle();
    await flush();
    localStorage.setItem(LocalKeys.authData, "Bearer another-account");
    panel.release();
    await connecting;
    expect(core.ops()).toEqual([]);
    expect(store.getState()).toMatchObject({ error: null, busy: false, connectionIntent: null, subscriptions: [] });
  });

  it.each([
    ["signed out", () => undefined, en.loginRequired, []],
    ["already connected", () => "connected", en.disconnectFirst, ["status"]],
  ])("refuses before the panel when %s", async (_label, setup, text, ops) => {
    const core = installFakeCore();
    if (setup()) {
      signIn();
      core.state.phase = "connected";
      core.state.profile = sampleProfile;
    }
    const panel = fakePanel();
    const store = createConnectionStore({ lookup: panel.lookup });
    if (setup()) store.receive(core.snapshot());
    await store.refresh();
    expect(store.getState().error).toBe(text);
    expect(panel.asked).toEqual([]);
    expect(core.ops()).toEqual(setup() ? ops : ["status"]);
  });

  it("outside the desktop shell gives the native-client text and sends nothing", async () => {
    signIn();
    const panel = fakePanel();
    const store = createConnectionStore({ lookup: panel.lookup });
    await store.toggle();
    expect(store.getState().error).toBe(en.desktop);
    expect(panel.asked).toEqual([]);
    await expect(callCore("status")).rejects.toThrow(en.desktop);
  });

  it.each([
    ["no active PPanel subscription", { ppanel: true, list: [{ id: 1, status: 0 }] }, en.subscriptionMissing],
    ["two active ones and no stored choice", { ppanel: true, list: [{ id: 1, status: 1 }, { id: 2, status: 1 }] }, en.choosePlan],
    ["an expired subscription", { record: { plan_id: 3, subscribe_url: URL_1, expired_at: 1_600_000_000 } }, en.expired],
    ["no subscription URL", { record: { plan_id: 3, subscribe_url: "" } }, en.noUrl],
  ])("%s clears the back end first and reports it", async (_label, options, text) => {
    const core = installFakeCore();
    core.state.profile = sampleProfile;
    core.state.phase = "ready";
    signIn();
    const store = createConnectionStore({ lookup: fakePanel(options).lookup });
    await store.toggle();
    expect(core.ops()).toEqual(["clear", "status"]);
    const s = store.getState();
    expect(s.error).toBe(text);
    expect(s.snapshot.profile).toBeNull();
    expect(s.canUseCache).toBe(false);
  });

  it("lists two active subscriptions by plan name, else by the word and id, and lets the user choose", async () => {
    const core = installFakeCore();
    signIn();
    const list = [
      { id: 1, status: 1, subscribe: { name: "Basic" } },
      { id: 2, status: 1, subscribe: null },
      { id: 3, status: 2, subscribe: { name: "Old" } },
    ];
    const store = createConnectionStore({ lookup: fakePanel({ ppanel: true, list }).lookup });
    await store.refresh();
    expect(store.getState().subscriptions).toEqual([
      { id: "1", name: "Basic" },
      { id: "2", name: "Subscription 2" },
    ]);
    await store.chooseSubscription("2");
    expect(localStorage.getItem(LocalKeys.ppanelSubscriptionId)).toBe("2");
    expect(store.getState().subscriptionId).toBe("2");
    expect(core.ops()).toEqual(["clear", "status", "clear", "prepare"]);
    expect(store.getState().snapshot.phase).toBe("ready");
    await store.chooseSubscription("3");
    expect(core.ops()).toHaveLength(4);
  });

  it("takes a single active PPanel subscription without asking and stores it", async () => {
    const core = installFakeCore();
    signIn();
    const store = createConnectionStore({ lookup: fakePanel({ ppanel: true, list: [{ id: 9, status: 1 }] }).lookup });
    await store.refresh();
    expect(localStorage.getItem(LocalKeys.ppanelSubscriptionId)).toBe("9");
    expect(store.getState().subscriptionId).toBe("9");
    expect(core.ops()).toEqual(["prepare"]);
  });

  it.each([
    ["the download failed after the subscription was found", "prepare", true],
    ["the subscription lookup failed", "lookup", false],
  ])("canUseCache when %s and the back end still holds a profile: %s", async (_label, failing, expected) => {
    const core = installFakeCore();
    core.state.profile = sampleProfile;
    core.state.phase = "ready";
    signIn();
    const panel = fakePanel();
    if (failing === "lookup") panel.lookup.getSubscription = () => Promise.reject(new Error("Failed to fetch"));
    else core.failNext("prepare", "订阅下载失败: timeout");
    const store = createConnectionStore({ lookup: panel.lookup });
    await store.toggle();
    expect(store.getState().error).toBe(en.networkFailed);
    expect(store.getState().canUseCache).toBe(expected);
    expect(core.ops().slice(-1)).toEqual(["status"]);
    if (expected) {
      await store.connectCached();
      expect(core.ops().slice(-1)).toEqual(["network"]);
      expect(store.getState().snapshot.phase).toBe("connected");
    }
  });
});

describe("operations", () => {
  async function connectedStore() {
    const core = installFakeCore();
    signIn();
    const store = createConnectionStore({ lookup: fakePanel().lookup });
    await store.toggle();
    return { core, store };
  }

  it.each([
    ["network", (s: Store) => s.toggle(), "QUORVEL:windowsTunAdmin", en.windowsTunAdmin],
    ["select", (s: Store) => s.select("Proxy", "HK 01"), "Mihomo did not start", en.operationFailed],
    ["mode", (s: Store) => s.mode("global"), "Invalid proxy mode", en.operationFailed],
    ["set-lan", (s: Store) => s.setLan(true), "Invalid settings", en.settingsInvalid],
  ])("asks for status after a failed %s and keeps the mapped error", async (op, run, backEnd, text) => {
    const core = installFakeCore();
    signIn();
    const store = createConnectionStore({ lookup: fakePanel().lookup });
    if (op !== "network") await store.refresh();
    core.failNext(op, backEnd);
    await run(store);
    expect(core.ops().slice(-2)).toEqual([op, "status"]);
    expect(store.getState().error).toBe(text);
    expect(store.getState().busy).toBe(false);
  });

  it("goes back to the phase it had when the status after a failure fails too", async () => {
    const { core, store } = await connectedStore();
    core.failNext("stop", "boom");
    core.failNext("status", "Core state unavailable");
    await store.toggle();
    expect(store.getState().snapshot.phase).toBe("connected");
    expect(store.getState().error).toBe(en.operationFailed);
  });

  it("remembers a selected node only when the back end took it", async () => {
    const { core, store } = await connectedStore();
    await store.select("Proxy", "JP Tokyo 02");
    expect(store.getState().recentNodes).toEqual(["JP Tokyo 02"]);
    core.selectAnswers = "HK 01";
    await store.select("Proxy", "US-West");
    expect(store.getState().snapshot.selected).toBe("HK 01");
    expect(readRecentNodes()).toEqual(["JP Tokyo 02"]);
  });

  it("sets modeChanging only while a mode change runs", async () => {
    const { core, store } = await connectedStore();
    core.hold("mode");
    const changing = store.mode("direct");
    await flush();
    expect(store.getState()).toMatchObject({ busy: true, modeChanging: true });
    await core.release("mode");
    await changing;
    expect(store.getState()).toMatchObject({ busy: false, modeChanging: false });
    expect(store.getState().snapshot.mode).toBe("direct");
  });

  it("switch changes while connected restart the connection; while not connected only the preference moves", async () => {
    const { core, store } = await connectedStore();
    await store.setTun(true);
    expect(core.argsOf("network").at(-1)).toEqual({ tun: "true", system_proxy: "false" });
    const sent = core.ops().length;
    await store.setSystemProxy(false); // TUN is on: nothing to send
    expect(core.ops()).toHaveLength(sent);
    expect(ConnectionPreferences.getState()).toMatchObject({ tunEnabled: true, systemProxyEnabled: false });
    await store.setLan(true);
    expect(core.argsOf("set-lan")).toEqual([{ enabled: "true" }]);

    await store.toggle();
    const stopped = core.ops().length;
    await store.setTun(false);
    expect(core.ops()).toHaveLength(stopped);
    expect(JSON.parse(localStorage.getItem(LocalKeys.connectionPreferences)!)).toEqual({
      state: { layout: "simple", tunEnabled: false, systemProxyEnabled: false },
      version: 0,
    });
  });

  it("clear forgets everything; a failed clear keeps the state and passes the error on", async () => {
    const { core, store } = await connectedStore();
    core.failNext("clear", "Core state unavailable");
    await expect(store.clear()).rejects.toThrow(en.operationFailed);
    expect(store.getState().snapshot.phase).toBe("connected");
    await store.clear();
    expect(store.getState()).toMatchObject({
      snapshot: { phase: "disconnected", profile: null },
      traffic: null,
      history: [],
      latencies: {},
      subscriptions: [],
      subscriptionId: "",
      canUseCache: false,
      error: null,
    });
  });
});

type Store = ReturnType<typeof createConnectionStore>;

describe("latency tests", () => {
  async function readyStore() {
    const core = installFakeCore();
    signIn();
    const store = createConnectionStore({ lookup: fakePanel().lookup });
    await store.refresh();
    return { core, store };
  }

  const testId = (core: ReturnType<typeof installFakeCore>) => (core.argsOf("latency-batch").at(-1) as { id: string }).id;

  it("takes each node's result from the events of its own test only", async () => {
    const { core, store } = await readyStore();
    core.hold("latency-batch");
    const running = store.test(["HK 01", "JP Tokyo 02"]);
    await flush();
    const id = testId(core);
    expect(id).toMatch(/^[0-9a-f-]{36}$/);
    expect(store.getState()).toMatchObject({ busy: true, testing: ["HK 01", "JP Tokyo 02"] });
    core.bridge.emit("core-latency", { id: "other", node: "HK 01", delay: 5 });
    core.bridge.emit("core-latency", { id, node: "US-West", delay: 5 });
    core.bridge.emit("core-latency", { id, node: "HK 01", delay: 120 });
    core.bridge.emit("core-latency", { id, node: "JP Tokyo 02", delay: null });
    expect(store.getState().latencies).toEqual({ "HK 01": 120, "JP Tokyo 02": "timeout" });
    expect(store.getState().testing).toEqual([]);
    await core.release("latency-batch");
    await running;
    expect(store.getState().busy).toBe(false);
    expect(core.bridge.listeners.size).toBe(0);
  });

  it("ignores a late result after cancelTest and tells the back end which test to stop", async () => {
    const { core, store } = await readyStore();
    core.hold("latency-batch");
    const running = store.test(["HK 01"]);
    await flush();
    const id = testId(core);
    store.cancelTest();
    expect(store.getState()).toMatchObject({ busy: false, testing: [] });
    core.bridge.emit("core-latency", { id, node: "HK 01", delay: 80 });
    expect(store.getState().latencies).toEqual({});
    await flush();
    expect(core.argsOf("cancel-latency")).toEqual([{ id }]);
    await core.release("latency-batch");
    await running;
    expect(store.getState().latencies).toEqual({});
  });

  it("without a profile asks to load the nodes first and sends nothing", async () => {
    const core = installFakeCore();
    const store = createConnectionStore();
    await store.test(["HK 01"]);
    expect(store.getState().error).toBe(en.loadNodes);
    expect(core.ops()).toEqual([]);
  });
});

describe("rate history", () => {
  const connected = (session: string, upload: number, extra: Partial<CoreStatus["stats"]> = {}): CoreStatus => ({
    phase: "connected",
    profile: sampleProfile,
    selected: "HK 01",
    group: "Proxy",
    mode: "rule",
    upload,
    download: upload * 2,
    tun: false,
    error: null,
    updated_at: 1,
    connectivity: "unchecked",
    stats: { session_id: session, traffic_available: true, active_connections: 3, ...extra },
  });

  it("keeps 40 samples in Mbit/s within one session and starts afresh with a new one", () => {
    const store = createConnectionStore();
    store.receive(connected("a", 1_250_000));
    expect(store.getState().history).toEqual([{ upload: 10, download: 20, connections: 3 }]);
    for (let i = 1; i <= 40; i++) store.receive(connected("a", i * 125_000));
    const history = store.getState().history;
    expect(history).toHaveLength(40);
    expect(history[0].upload).toBe(1);
    expect(history.at(-1)!.upload).toBe(40);
    store.receive(connected("b", 125_000));
    expect(store.getState().history).toEqual([{ upload: 1, download: 2, connections: 3 }]);
  });

  it("adds nothing while traffic is unavailable and keeps what it has; leaving the connection empties it", () => {
    const store = createConnectionStore();
    store.receive(connected("a", 125_000));
    store.receive(connected("a", 250_000, { traffic_available: false }));
    expect(store.getState().history).toEqual([{ upload: 1, download: 2, connections: 3 }]);
    store.receive({ ...connected("a", 0), phase: "ready" });
    expect(store.getState().history).toEqual([]);
  });

  it("ignores a payload that is not a snapshot", () => {
    const store = createConnectionStore();
    store.receive(connected("a", 1));
    store.receive(null as unknown as CoreStatus);
    store.receive("oops" as unknown as CoreStatus);
    expect(store.getState().snapshot.phase).toBe("connected");
  });
});

describe("recent nodes", () => {
  it.each([
    ["repeats, empty names and non-texts", JSON.stringify(["a", "", "a", 5, "b"]), ["a", "b"]],
    ["a text that is not JSON", "not json", []],
    ["an object", JSON.stringify({ a: 1 }), []],
    ["nothing stored", null, []],
    ["more than twenty", JSON.stringify(Array.from({ length: 25 }, (_, i) => "n" + i)), Array.from({ length: 20 }, (_, i) => "n" + i)],
  ])("reads %s", (_label, stored, expected) => {
    if (stored !== null) localStorage.setItem(LocalKeys.recentNodes, stored);
    expect(readRecentNodes()).toEqual(expected);
  });

  it("puts a chosen node first once and keeps twenty; a refusing storage is ignored", () => {
    localStorage.setItem(LocalKeys.recentNodes, JSON.stringify(Array.from({ length: 20 }, (_, i) => "n" + i)));
    const list = rememberRecentNode("n5");
    expect(list.slice(0, 3)).toEqual(["n5", "n0", "n1"]);
    expect(list).toHaveLength(20);
    expect(rememberRecentNode("new")).toHaveLength(20);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("QuotaExceededError");
    });
    expect(rememberRecentNode("x")[0]).toBe("x");
  });

  it("picks recent nodes first, then profile order, each once, skipping unknown names", () => {
    const nodes = [
      { name: "a", kind: "vless" },
      { name: "b", kind: "vless" },
      { name: "c", kind: "vless" },
      { name: "d", kind: "vless" },
    ];
    expect(pickRecentNodes(nodes, ["c", "gone", "a"]).map((n) => n.name)).toEqual(["c", "a", "b", "d"]);
    expect(pickRecentNodes(nodes, ["d"], 2).map((n) => n.name)).toEqual(["d", "a"]);
  });
});

describe("preferences", () => {
  it.each([
    ["exact values", { layout: "advanced", tunEnabled: true, systemProxyEnabled: false }, { layout: "advanced", tunEnabled: true, systemProxyEnabled: false }],
    ["TUN as the text true", { tunEnabled: "true" }, { layout: "simple", tunEnabled: false, systemProxyEnabled: true }],
    ["system proxy null", { systemProxyEnabled: null }, { layout: "simple", tunEnabled: false, systemProxyEnabled: true }],
    ["another layout", { layout: "Advanced" }, { layout: "simple", tunEnabled: false, systemProxyEnabled: true }],
  ])("load %s", (_label, state, expected) => {
    expect(parseConnectionPreferences(JSON.stringify({ state, version: 0 }))).toEqual(expected);
  });

  it.each([["not JSON", "{"], ["no state", "[]"], ["nothing", null]])("load %s as the defaults", (_label, text) => {
    expect(parseConnectionPreferences(text)).toEqual({ layout: "simple", tunEnabled: false, systemProxyEnabled: true });
  });
});

describe("traffic", () => {
  it.each([
    ["a quarter used", { transfer_enable: 1000, u: 100, d: 150 }, { remaining: 750, usedPercent: 25 }],
    ["missing usage counts as none", { transfer_enable: 1000 }, { remaining: 1000, usedPercent: 0 }],
    ["over the allowance", { transfer_enable: 100, u: 80, d: 80 }, { remaining: 0, usedPercent: 100 }],
    ["no allowance", { transfer_enable: 0, u: 1 }, null],
    ["allowance as a text", { transfer_enable: "1000", u: 1 }, null],
    ["negative usage", { transfer_enable: 1000, u: -5, d: 0 }, null],
    ["infinite allowance", { transfer_enable: Infinity }, null],
  ])("quota: %s", (_label, record, expected) => {
    expect(quotaFromSubscription(record)).toEqual(expected);
  });

  const now = 1_700_000_000_000;
  const s = now / 1000;
  it.each([
    ["expired", { expired_at: s - 1, next_reset_at: s + 60 }, null],
    ["reset at or after the expiry", { expired_at: s + 3600, next_reset_at: s + 3600 }, null],
    ["reset already past", { next_reset_at: s - 1, reset_day: 3 }, null],
    ["a minute and a bit away rounds up", { next_reset_at: s + 61 }, { minutes: 2 }],
    ["1,500 minutes away", { expired_at: s + 10 ** 6, next_reset_at: s + 90_000 }, { minutes: 1500 }],
    ["by reset day", { reset_day: 0 }, { days: 0 }],
    ["reset day not whole", { reset_day: 1.5 }, null],
    ["reset day negative", { reset_day: -1 }, null],
    ["nothing known", {}, null],
    ["no expiry (0) and a reset day", { expired_at: 0, reset_day: 12 }, { days: 12 }],
  ])("reset countdown: %s", (_label, record, expected) => {
    expect(resetCountdown(record, now)).toEqual(expected);
  });

  it("updateTraffic keeps the allowance and the reset fields, and forgets a record without a plan", () => {
    const store = createConnectionStore();
    store.updateTraffic({ plan_id: 1, transfer_enable: 0, reset_day: 4, next_reset_at: null, expired_at: 5 });
    expect(store.getState().traffic).toEqual({ remaining: null, usedPercent: null, reset_day: 4, next_reset_at: null, expired_at: 5 });
    store.updateTraffic({ plan_id: null, transfer_enable: 10 });
    expect(store.getState().traffic).toBeNull();
    store.updateTraffic({ plan_id: 2, transfer_enable: 10, u: 5 });
    expect(store.getState().traffic).toMatchObject({ remaining: 5, usedPercent: 50 });
    store.updateTraffic(null);
    expect(store.getState().traffic).toBeNull();
  });
});

describe("callCore", () => {
  it("sends op and args (null when none) and maps a failure in the user's locale", async () => {
    localStorage.setItem(LocalKeys.locale, "zh-CN");
    const core = installFakeCore();
    await callCore("status");
    expect(core.bridge.calls[0]).toEqual({ command: "core_action", args: { op: "status", args: null } });
    core.failNext("status", "QUORVEL:connectFirst");
    await expect(callCore("status")).rejects.toThrow(ConnectionTexts["zh-CN"].connectFirst);
  });

  it("speaks of other clients, not the one the back end named, before mapping", async () => {
    const debug = vi.spyOn(console, "debug").mockImplementation(() => undefined);
    const core = installFakeCore();
    core.failNext("network", "请先在 OtherProxy 中断开连接后重试");
    await expect(callCore("network", {})).rejects.toThrow(en.operationFailed);
    expect(debug).toHaveBeenCalledWith("[Quorvel operation]", "请先在其他客户端中断开连接后重试");
  });
});
