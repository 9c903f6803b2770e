import { request } from "node:http";

// The back end's service transport as the browser tests' fake bridge relays
// it: "configure" keeps the origin and token, "fetch" checks them and sends
// the request from here (as the back end does, so no browser header such as
// Origin goes along), "status" reports a direct transport. Only loopback
// origins are relayed.

export interface RelayState {
  configured: { origin: string; map_token: string } | null;
  ops: { op: string; args: unknown }[];
}

const dropped = new Set(["host", "connection", "content-length", "proxy-connection", "proxy-authorization"]);
const methods = new Set(["GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"]);

const status = () => ({ revision: null, cached: false, enabled: false, configured: false, active: false, available: false, bypassed: true });

export function transportRelay(state: RelayState = { configured: null, ops: [] }) {
  const relay = async (call: { op: string; args: any }): Promise<unknown> => {
    const { op, args } = call;
    state.ops.push({ op, args });
    if (op === "status") return status();
    if (op === "configure") {
      const url = new URL(String(args?.origin));
      if (url.hostname !== "127.0.0.1" || url.protocol !== "http:") throw new Error("API_PROXY_ORIGIN_INVALID");
      state.configured = { origin: args.origin, map_token: args.map_token };
      return status();
    }
    if (op !== "fetch") throw new Error("API_PROXY_REQUEST_INVALID");
    const c = state.configured;
    if (!c || c.origin !== args.origin || c.map_token !== args.map_token) throw new Error("API_PROXY_CONFIG_UNAVAILABLE");
    const path = String(args.path);
    const method = args.method ?? "GET";
    if (!path.startsWith("/") || path.startsWith("//") || /[\\#]/.test(path) || !methods.has(method)) {
      throw new Error("API_PROXY_REQUEST_INVALID");
    }
    const headers: Record<string, string> = {};
    for (const [name, value] of Object.entries(args.headers ?? {})) if (!dropped.has(name.toLowerCase())) headers[name] = String(value);
    const target = new URL(path, String(args.origin).replace(/\/$/, "") + "/");
    return new Promise((resolve, reject) => {
      const req = request(target, { method, headers }, (res) => {
        const chunks: Buffer[] = [];
        res.on("data", (chunk: Buffer) => chunks.push(chunk));
        res.on("end", () => {
          const out: Record<string, string> = {};
          for (const [name, value] of Object.entries(res.headers)) if (value !== undefined) out[name] = Array.isArray(value) ? value.join(", ") : value;
          resolve({ status: res.statusCode, headers: out, body: Array.from(Buffer.concat(chunks)) });
        });
      });
      req.on("error", () => reject(new Error("API_PROXY_REQUEST_FAILED")));
      req.end(args.body ? Buffer.from(args.body as number[]) : undefined);
    });
  };
  return { state, relay };
}
