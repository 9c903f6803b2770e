// A model of the back end's `api_transport` for the API-proxy panel's browser
// tests, relayed to the fake service the way the back end reaches the real
// one: "configure" with force reads the service's transport policy
// ("/_proxy/app-transport", with the map token), "test" times a request to
// "/health", "enable" keeps the device choice, "fetch" relays as
// transport-relay.ts does. Unlike the back end it treats the loopback service
// as a remote one (so that a proxy can be "published" at all) unless
// `bypassLoopback` is set. Operations can be held until the test releases
// them, and the next outcome of "test" and "enable" can be scripted.

import { transportRelay, type RelayState } from "./transport-relay";

export interface ModelPolicy {
  enabled: boolean;
  node_input?: string;
  revision: number;
}

export interface TransportModel {
  relay: (call: { op: string; args: any }) => Promise<unknown>;
  /** Every operation in the order it arrived. */
  ops: () => string[];
  policy: ModelPolicy | null;
  enabled: boolean;
  cached: boolean;
  bypassLoopback: boolean;
  /** The next "test" answers this latency instead of the measured one. */
  nextLatency: unknown;
  /** The next operation of that name fails with this code. */
  failNext(op: string, code: string): void;
  hold(op: string): void;
  /** Lets the oldest held call of the operation go on; resolves when it has answered. */
  release(op: string): Promise<void>;
  /** Holds of this operation waiting now. */
  waiting(op: string): number;
  /** Reads the policy again, as a refresh in the back end would. */
  refresh(): Promise<void>;
  relayState: RelayState;
}

export function transportModel(): TransportModel {
  const relayState: RelayState = { configured: null, ops: [] };
  const { relay: relayFetch } = transportRelay(relayState);
  const holding = new Set<string>();
  const held: { op: string; go: () => void; done: Promise<void> }[] = [];
  const failures = new Map<string, string>();
  const arrived: string[] = [];
  let testRunning = false;

  const bypassed = () => model.bypassLoopback && relayState.configured !== null;
  const status = () => ({
    revision: model.policy ? model.policy.revision : null,
    cached: model.cached && model.policy !== null,
    enabled: model.enabled,
    configured: Boolean(model.policy?.node_input),
    active: model.enabled && Boolean(model.policy?.enabled && model.policy.node_input) && !bypassed(),
    available: Boolean(model.policy?.enabled),
    bypassed: bypassed(),
  });
  const samePair = (args: any) => {
    const c = relayState.configured;
    if (!c || c.origin !== args?.origin || c.map_token !== args?.map_token) throw new Error("API_PROXY_CONFIG_UNAVAILABLE");
  };

  async function readPolicy(): Promise<void> {
    const c = relayState.configured!;
    let res: Response;
    try {
      res = await fetch(c.origin.replace(/\/$/, "") + "/_proxy/app-transport", { headers: { "x-map-token": c.map_token } });
    } catch {
      // Unreachable: the saved policy stays in force, marked as the saved copy.
      if (model.policy) {
        model.cached = true;
        return;
      }
      throw new Error("API_PROXY_CONFIG_UNAVAILABLE");
    }
    if (res.status === 404) {
      model.policy = { enabled: false, revision: 0 };
      model.cached = false;
      return;
    }
    if (res.status >= 500) {
      // A server failure counts as passing, like a failed connection.
      if (model.policy) {
        model.cached = true;
        return;
      }
      throw new Error("API_PROXY_CONFIG_UNAVAILABLE");
    }
    if (!res.ok) {
      model.policy = null;
      throw new Error("API_PROXY_CONFIG_UNAVAILABLE");
    }
    const body = (await res.json()) as ModelPolicy;
    if (body.enabled && !body.node_input) {
      model.policy = null;
      throw new Error("API_PROXY_CONFIG_INVALID");
    }
    model.policy = { enabled: body.enabled, node_input: body.node_input, revision: body.revision };
    model.cached = false;
  }

  async function answer(op: string, args: any): Promise<unknown> {
    switch (op) {
      case "status":
        return status();
      case "configure": {
        const url = new URL(String(args?.origin));
        if (url.hostname !== "127.0.0.1" || url.protocol !== "http:") throw new Error("API_PROXY_ORIGIN_INVALID");
        const c = relayState.configured;
        const changed = !c || c.origin !== args.origin || c.map_token !== args.map_token;
        relayState.configured = { origin: args.origin, map_token: args.map_token };
        if (changed) {
          model.policy = null;
          model.cached = false;
        }
        if (args.force === true || changed) await readPolicy();
        return status();
      }
      case "test": {
        samePair(args);
        const now = status();
        if (now.bypassed) throw new Error("API_PROXY_LOCAL_ORIGIN");
        if (!now.configured || !now.available) throw new Error("API_PROXY_NOT_CONFIGURED");
        if (testRunning) throw new Error("API_PROXY_TEST_BUSY");
        testRunning = true;
        try {
          const started = Date.now();
          const res = await fetch(relayState.configured!.origin.replace(/\/$/, "") + "/health");
          if (!res.ok) throw new Error("API_PROXY_TEST_FAILED");
          const scripted = model.nextLatency;
          model.nextLatency = undefined;
          return { latency: scripted !== undefined ? scripted : Date.now() - started };
        } finally {
          testRunning = false;
        }
      }
      case "enable":
        if (typeof args?.enabled !== "boolean") throw new Error("API_PROXY_REQUEST_INVALID");
        model.enabled = args.enabled;
        return status();
      case "fetch":
        return relayFetch({ op, args });
      default:
        throw new Error("API_PROXY_REQUEST_INVALID");
    }
  }

  const model: TransportModel = {
    relayState,
    policy: null,
    enabled: false,
    cached: false,
    bypassLoopback: false,
    nextLatency: undefined,
    ops: () => [...arrived],
    failNext: (op, code) => void failures.set(op, code),
    hold: (op) => void holding.add(op),
    async release(op) {
      const index = held.findIndex((h) => h.op === op);
      if (index < 0) throw new Error("nothing held for " + op);
      const [entry] = held.splice(index, 1);
      entry.go();
      await entry.done;
    },
    waiting: (op) => held.filter((h) => h.op === op).length,
    refresh: () => readPolicy(),
    async relay(call) {
      const { op, args } = call;
      arrived.push(op);
      if (holding.has(op)) {
        let go!: () => void;
        let finished!: () => void;
        const gate = new Promise<void>((resolve) => (go = resolve));
        const done = new Promise<void>((resolve) => (finished = resolve));
        held.push({ op, go, done });
        await gate;
        // The answer is computed when the test lets the call go on.
        setTimeout(finished, 0);
      }
      const failure = failures.get(op);
      if (failure !== undefined) {
        failures.delete(op);
        // "enable" stores the choice for this run even when saving it fails.
        if (op === "enable" && failure === "API_PROXY_SAVE_FAILED" && typeof args?.enabled === "boolean") model.enabled = args.enabled;
        throw new Error(failure);
      }
      return answer(op, args);
    },
  };
  return model;
}
