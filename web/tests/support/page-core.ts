// The back end's `core_action` as the browser tests give it to a page: a
// self-contained function (its source is injected into the page together with
// the fake bridge) that keeps a phase, a profile and a connection list, and a
// control object on the window (`__PAGE_CORE__`) for the test.

import { installFakeBridge } from "./fake-bridge";

export interface PageCoreConfig {
  nodes: { name: string; kind: string }[];
  /** Latency per node name (ms, or null for a time-out). */
  latency?: Record<string, number | null>;
  /** Bytes per second while connected. */
  upload?: number;
  download?: number;
  connections?: number;
  /** Replies of "diagnose" in turn; the last one repeats. */
  diagnose?: unknown[];
  /** "select" answers this node as chosen, whatever was asked. */
  selectAnswers?: string | null;
  /** Platform the page should believe it runs on (user agent is the test's business). */
  lanIp?: string;
}

export interface PageCoreControl {
  ops: string[];
  args: Record<string, unknown[]>;
  state: { phase: string; session: number; selected: string; group: string; connections: number };
  /** The most "connections" loads that ran at the same time. */
  maxInFlight: number;
  hold(op: string): void;
  release(op: string): number;
  setConnections(n: number): void;
  push(): void;
}

export function pageCore(win: Window & typeof globalThis, config: PageCoreConfig, bridgeInstall: typeof installFakeBridge): PageCoreControl {
  const holding = new Set<string>();
  const held: { op: string; go: () => void }[] = [];
  const state = { phase: "disconnected", session: 0, selected: "", group: "", connections: config.connections ?? 0, mode: "rule", lan: false, loaded: false };
  let inFlight = 0;
  let closedAll = false;
  const closed = new Set<string>();
  const profile = { nodes: config.nodes, groups: [{ name: "Proxy", members: config.nodes.map((n) => n.name) }] };
  const snapshot = () => ({
    phase: state.phase,
    profile: state.loaded ? profile : null,
    selected: state.selected,
    group: state.group,
    mode: state.mode,
    upload: state.phase === "connected" ? (config.upload ?? 0) : 0,
    download: state.phase === "connected" ? (config.download ?? 0) : 0,
    tun: false,
    system_proxy: state.phase === "connected",
    error: null,
    updated_at: Date.now(),
    connectivity: "reachable",
    stats:
      state.phase === "connected"
        ? {
            session_id: "session-" + state.session,
            traffic_available: true,
            active_connections: 3,
            proxy_port: 7890,
            lan_ip: config.lanIp ?? "192.168.1.20",
            allow_lan: state.lan,
            uptime: 65,
            core_running: true,
            app_memory: 48 * 1024 * 1024,
            core_memory: 32 * 1024 * 1024,
            peak_up: 4096,
            peak_down: 65536,
            upload_total: 1048576,
            download_total: 8388608,
          }
        : { traffic_available: false },
  });
  const items = () => {
    const list = [];
    for (let i = 0; i < state.connections; i++) {
      const id = "c" + i;
      if (closedAll || closed.has(id)) continue;
      list.push({
        id,
        host: "host" + i + ".example.test",
        destination: "10.0.0." + (i % 250),
        port: "443",
        source: "127.0.0.1",
        network: i % 4 === 0 ? "udp" : "tcp",
        kind: "HTTP",
        process: "app" + (i % 3),
        rule: "Match",
        rule_payload: "",
        chains: ["Proxy", config.nodes[0]?.name ?? "node"],
        upload: 1000 + i,
        download: 5000 + i * 10,
        start: new Date(Date.UTC(2026, 0, 15, 8, 0, i)).toISOString(),
      });
    }
    return list;
  };
  let fake: { emit(event: string, payload: unknown): void } | null = null;
  const apply = (op: string, args: Record<string, any> | null): unknown => {
    switch (op) {
      case "status":
        return snapshot();
      case "prepare":
        state.loaded = true;
        state.phase = state.phase === "connected" ? "connected" : "ready";
        state.group = "Proxy";
        state.selected ||= config.nodes[0]?.name ?? "";
        return snapshot();
      case "network":
        if (state.phase !== "connected") state.session++;
        state.phase = "connected";
        return snapshot();
      case "stop":
        state.phase = "ready";
        return snapshot();
      case "clear":
        state.phase = "disconnected";
        state.loaded = false;
        state.selected = "";
        return snapshot();
      case "select":
        if (!config.nodes.some((n) => n.name === args?.node)) throw "Invalid proxy selection";
        state.selected = config.selectAnswers ?? String(args?.node);
        return snapshot();
      case "mode":
        state.mode = String(args?.mode);
        return snapshot();
      case "set-lan":
        state.lan = args?.enabled === "true";
        if (state.phase === "connected") state.session++;
        return snapshot();
      case "local-network":
        return { lan_ip: config.lanIp ?? "192.168.1.20", allow_lan: state.lan };
      case "latency-batch":
        for (const node of (args?.nodes as string[]) ?? []) {
          const delay = config.latency?.[node];
          fake?.emit("core-latency", { id: args?.id, node, delay: delay === undefined ? 120 : delay });
        }
        return { cancelled: false };
      case "cancel-latency":
        return { cancelled: true };
      case "connections": {
        const list = items();
        return { items: list.slice(0, 2000), total: list.length, truncated: list.length > 2000, upload_total: 0, download_total: 0 };
      }
      case "close-connection":
        if (args?.id === "all") closedAll = true;
        else closed.add(String(args?.id));
        return null;
      case "diagnose": {
        const replies = config.diagnose ?? [];
        const n = control.ops.filter((o) => o === "diagnose").length - 1;
        if (replies.length) return replies[Math.min(n, replies.length - 1)];
        return { ip: "203.0.113.45", country: "JP", organization: "Loopback Transit", quality: "good", network_type: "datacenter", services: [] };
      }
      default:
        throw "Unsupported core action " + op;
    }
  };
  const control: PageCoreControl = {
    ops: [],
    args: {},
    state,
    maxInFlight: 0,
    hold: (op) => void holding.add(op),
    release(op) {
      holding.delete(op);
      let n = 0;
      for (let i = 0; i < held.length; ) {
        if (held[i].op === op) {
          held.splice(i, 1)[0].go();
          n++;
        } else i++;
      }
      return n;
    },
    setConnections(n) {
      state.connections = n;
      closedAll = false;
      closed.clear();
    },
    push() {
      fake?.emit("core-state", snapshot());
    },
  };
  fake = bridgeInstall(win, {
    handlers: {
      core_action: ({ op, args }) => {
        const name = String(op);
        control.ops.push(name);
        (control.args[name] ??= []).push(args);
        const run = () => {
          if (name !== "connections") return apply(name, args as Record<string, any> | null);
          inFlight++;
          control.maxInFlight = Math.max(control.maxInFlight, inFlight);
          const reply = apply(name, null);
          return new Promise((resolve) => setTimeout(() => {
            inFlight--;
            resolve(reply);
          }, 50));
        };
        if (!holding.has(name)) return run();
        return new Promise((resolve, reject) => {
          held.push({
            op: name,
            go: () => {
              try {
                Promise.resolve(run()).then(resolve, reject);
              } catch (error) {
                reject(error);
              }
            },
          });
        });
      },
    },
  });
  (win as unknown as Record<string, unknown>).__PAGE_CORE__ = control;
  return control;
}

/** The init script that installs the fake bridge and the page core in every document. */
export function pageCoreScript(config: PageCoreConfig): string {
  return `(${pageCore.toString()})(window, ${JSON.stringify(config)}, ${installFakeBridge.toString()});`;
}
