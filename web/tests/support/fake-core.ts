// A small model of the back end's `core_action` for unit tests: it keeps a
// phase, a profile and the choices, answers each operation with a snapshot the
// way the back end does, and can hold the replies of chosen operations until a
// test releases them, in whatever order it likes.

import type { CoreProfile, CoreStatus } from "@/lib/connection";
import { installFakeBridge, type FakeBridgeControl } from "./fake-bridge";

export const sampleProfile: CoreProfile = {
  nodes: [
    { name: "HK 01", kind: "vless" },
    { name: "JP Tokyo 02", kind: "trojan" },
    { name: "US-West", kind: "ss" },
  ],
  groups: [
    { name: "Proxy", members: ["HK 01", "JP Tokyo 02", "US-West"] },
    { name: "Streaming", members: ["JP Tokyo 02"] },
    { name: "Empty", members: ["DIRECT"] },
  ],
};

interface Held {
  op: string;
  settle: () => void;
}

export interface FakeCore {
  bridge: FakeBridgeControl;
  /** `core_action` operations in the order they were sent. */
  ops(): string[];
  argsOf(op: string): unknown[];
  /** Replies of this operation wait for `release` from now on. */
  hold(op: string): void;
  /** Answers the oldest held call of the operation (computed now, against the current state). */
  release(op: string): Promise<void>;
  /** The next call of the operation fails with this back-end text. */
  failNext(op: string, text: string): void;
  /** What "select" answers as chosen, whatever was asked (a node the core would not take). */
  selectAnswers: string | null;
  state: {
    phase: string;
    profile: CoreProfile | null;
    selected: string;
    group: string;
    mode: string;
    tun: boolean;
    system_proxy: boolean;
    session: number;
  };
  snapshot(): CoreStatus;
}

export function installFakeCore(profile: CoreProfile = sampleProfile): FakeCore {
  const held: Held[] = [];
  const holding = new Set<string>();
  const failures = new Map<string, string>();
  const state: FakeCore["state"] = {
    phase: "disconnected",
    profile: null,
    selected: "",
    group: "",
    mode: "rule",
    tun: false,
    system_proxy: false,
    session: 0,
  };
  const snapshot = (): CoreStatus => ({
    phase: state.phase,
    profile: state.profile,
    selected: state.selected,
    group: state.group,
    mode: state.mode,
    upload: 0,
    download: 0,
    tun: state.tun,
    system_proxy: state.system_proxy,
    error: null,
    updated_at: 1,
    connectivity: "unchecked",
    stats:
      state.phase === "connected"
        ? { session_id: "s" + state.session, traffic_available: true, active_connections: 0 }
        : { traffic_available: false },
  });

  const apply = (op: string, args: Record<string, unknown> | null): unknown => {
    const failure = failures.get(op);
    if (failure !== undefined) {
      failures.delete(op);
      throw failure;
    }
    switch (op) {
      case "status":
        return snapshot();
      case "prepare":
        if (state.phase === "connected") throw "QUORVEL:disconnectFirst";
        if (!args?.owner) throw "QUORVEL:loginRequired";
        state.profile = profile;
        state.phase = "ready";
        state.group = profile.groups[0].name;
        state.selected ||= profile.nodes[0].name;
        return snapshot();
      case "network":
        if (!state.profile) throw "QUORVEL:loadNodes";
        state.tun = args?.tun === "true";
        state.system_proxy = args?.system_proxy === "true";
        if (state.phase !== "connected") state.session++;
        state.phase = "connected";
        return snapshot();
      case "stop":
        state.phase = state.profile ? "ready" : "disconnected";
        return snapshot();
      case "clear":
        state.phase = "disconnected";
        state.profile = null;
        state.selected = "";
        state.group = "";
        state.mode = "rule";
        return snapshot();
      case "select": {
        const group = state.profile?.groups.find((g) => g.name === args?.group);
        if (!group || !group.members.includes(String(args?.node))) throw "Invalid proxy selection";
        state.group = group.name;
        state.selected = fake.selectAnswers ?? String(args?.node);
        return snapshot();
      }
      case "mode":
        if (!["rule", "global", "direct"].includes(String(args?.mode))) throw "Invalid proxy mode";
        state.mode = String(args?.mode);
        return snapshot();
      case "set-lan":
        return snapshot();
      case "latency-batch":
        if (!state.profile) throw "QUORVEL:loadNodes";
        return { cancelled: false };
      case "cancel-latency":
        return { cancelled: true };
      default:
        throw "Unsupported Windows core action";
    }
  };

  const bridge = installFakeBridge(window, {
    handlers: {
      core_action: ({ op, args }) => {
        const name = String(op);
        const run = () => apply(name, (args ?? null) as Record<string, unknown> | null);
        if (!holding.has(name)) return run();
        return new Promise((resolve, reject) => {
          held.push({
            op: name,
            settle: () => {
              try {
                resolve(run());
              } catch (error) {
                reject(error);
              }
            },
          });
        });
      },
    },
  });

  const coreCalls = () => bridge.calls.filter((c) => c.command === "core_action");
  const fake: FakeCore = {
    bridge,
    state,
    snapshot,
    selectAnswers: null,
    ops: () => coreCalls().map((c) => String(c.args.op)),
    argsOf: (op) => coreCalls().filter((c) => c.args.op === op).map((c) => c.args.args),
    hold: (op) => void holding.add(op),
    async release(op) {
      const index = held.findIndex((h) => h.op === op);
      if (index < 0) throw new Error("nothing held for " + op);
      const [entry] = held.splice(index, 1);
      entry.settle();
      // let the awaiting code run on
      for (let i = 0; i < 10; i++) await Promise.resolve();
    },
    failNext: (op, text) => void failures.set(op, text),
  };
  return fake;
}
