// The back end's side of the settings page for browser tests: on top of the
// connection model of fake-core.ts it keeps a stored `settings.json` record
// and answers "settings" and "save-settings" the way the back end does
// (refused while connected, the record checked in the back end's order with
// its messages), and answers `speed_island_enabled` like a back end without
// the island until a test says otherwise. Chosen calls can be held until the
// test releases them, so replies can be made to arrive late. Service
// transport calls go on to the fake bridge (and its relay).

import { installFakeCore, type FakeCore } from "./fake-core";

export interface SettingsCall {
  command: string;
  op: string | null;
  args: unknown;
}

export interface FakeSettingsBackend {
  core: FakeCore;
  /** The stored record as the file would hold it (its JSON text). */
  storedText: string;
  /** What `speed_island_enabled` {enabled: null} answers; a text is the refusal. */
  island: boolean | string;
  calls: SettingsCall[];
  /** Calls named "core_action:settings", "core_action:save-settings" or "speed_island_enabled" wait for `release`. */
  hold(name: string): void;
  release(name: string): Promise<void>;
  failNext(name: string, text: string): void;
}

export const defaultCoreSettings = {
  stack: "mixed",
  mtu: 1500,
  ipv6: true,
  allow_lan: false,
  log_level: "warning",
  delay_timeout: 5000,
  dns: {
    custom: false,
    mode: "fake-ip",
    nameserver: ["https://1.1.1.1/dns-query", "https://8.8.8.8/dns-query"],
    bootstrap: ["1.1.1.1", "8.8.8.8"],
    proxy_nameserver: ["https://1.1.1.1/dns-query"],
    direct_nameserver: [],
  },
};

/** The back end's checks, in its order, with its messages (only what the tests reach). */
function validate(value: any): string | null {
  if (!["mixed", "system", "gvisor"].includes(value.stack)) return "Invalid TUN stack";
  if (!(value.mtu >= 1280 && value.mtu <= 9000)) return "MTU must be between 1280 and 9000";
  if (!["silent", "error", "warning", "info", "debug"].includes(value.log_level)) return "Invalid log level";
  if (!(value.delay_timeout >= 1000 && value.delay_timeout <= 5000)) return "Delay timeout must be between 1000 and 5000 ms";
  if (!["fake-ip", "redir-host"].includes(value.dns?.mode)) return "Invalid DNS mode";
  const lists: [string, string, number][] = [
    ["nameserver", "nameserver", 1],
    ["bootstrap", "bootstrap", 1],
    ["proxy_nameserver", "proxy nameserver", 0],
    ["direct_nameserver", "direct nameserver", 0],
  ];
  for (const [field, name, min] of lists) {
    const list = value.dns?.[field];
    if (!Array.isArray(list) || list.length < min || list.length > 8) return `DNS ${name}: enter 1–8 servers (optional lists may be empty)`;
    if (list.some((e: string) => /\s/.test(e))) return `DNS ${name}: invalid server`;
    if (field === "bootstrap" && list.some((e: string) => !/^[0-9.:a-fA-F]+$/.test(e))) return "DNS bootstrap servers must be IP addresses";
  }
  return null;
}

export function installFakeSettingsBackend(stored: unknown = defaultCoreSettings): FakeSettingsBackend {
  const core = installFakeCore();
  const bridge = window.__QUORVEL_BRIDGE__!;
  const inner = bridge.invoke.bind(bridge);
  const holding = new Set<string>();
  const held: { name: string; settle: () => void }[] = [];
  const failures = new Map<string, string>();

  const answer = (command: string, args: Record<string, unknown>): unknown => {
    if (command === "speed_island_enabled") {
      if (typeof fake.island === "string") throw fake.island;
      if (args.enabled === null || args.enabled === undefined) return fake.island;
      fake.island = args.enabled === true;
      return fake.island;
    }
    if (args.op === "settings") return JSON.parse(fake.storedText);
    // "save-settings"
    if (core.state.phase === "connected") throw "QUORVEL:disconnectFirst";
    let value: any;
    try {
      value = JSON.parse(String((args.args as Record<string, unknown> | null)?.value));
    } catch {
      throw "Invalid settings";
    }
    if (!value || typeof value !== "object") throw "Invalid settings";
    const invalid = validate(value);
    if (invalid) throw invalid;
    fake.storedText = JSON.stringify(value);
    return JSON.parse(fake.storedText);
  };

  const fake: FakeSettingsBackend = {
    core,
    storedText: JSON.stringify(stored),
    island: "Speed island unavailable",
    calls: [],
    hold: (name) => void holding.add(name),
    async release(name) {
      const index = held.findIndex((h) => h.name === name);
      if (index < 0) throw new Error("nothing held for " + name);
      const [entry] = held.splice(index, 1);
      entry.settle();
      for (let i = 0; i < 10; i++) await Promise.resolve();
    },
    failNext: (name, text) => void failures.set(name, text),
  };

  bridge.invoke = (command: string, args: Record<string, unknown>) => {
    const op = command === "core_action" ? String(args.op) : null;
    const ours = command === "speed_island_enabled" || op === "settings" || op === "save-settings";
    if (!ours) return inner(command, args);
    const name = op ? `${command}:${op}` : command;
    fake.calls.push({ command, op, args: op ? args.args : args });
    const run = () => {
      const failure = failures.get(name);
      if (failure !== undefined) {
        failures.delete(name);
        throw failure;
      }
      return answer(command, args);
    };
    if (!holding.has(name)) return Promise.resolve().then(run);
    return new Promise((resolve, reject) => {
      held.push({
        name,
        settle: () => {
          try {
            resolve(run());
          } catch (error) {
            reject(error);
          }
        },
      });
    });
  };
  return fake;
}
