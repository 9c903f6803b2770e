// The fake service's frame: one HTTP server on 127.0.0.1, a list of service
// modules that each answer their own paths, a journal of what arrived, forced
// failures, and the control API under the reserved prefix CONTROL.
//
// A module is created by a factory (service) => {
//   name,                         // its control paths live under CONTROL + name + "/"
//   handle(ctx) -> boolean,       // answers the request and gives true, or gives false to pass it on
//   control: { "METHOD action": (ctx, body) => value },   // each answered as JSON
//   reset(),                      // back to its start state
// }
// Modules are asked in the order they were added; the first that answers wins.
import { createServer } from "node:http";
import { createServer as createSecureServer } from "node:https";

export const CONTROL = "/__fake/";
const MAX_BODY = 9 * 1024 * 1024;

export function createService(options) {
  const modules = [];
  const journal = [];
  let failures = [];
  const service = {
    options,
    /** Scrambler parameters of the set-up documents (a configuration's cryptoConfig may replace those of requests). */
    crypto: { seed: options.seed, rounds: options.rounds, blockSize: options.blockSize },
    mapToken: options.mapToken,
    modules,
    /** The origin it listens on (once listening). */
    origin() {
      return `http://127.0.0.1:${service.server.address().port}`;
    },
    /** The origin of its TLS listener, or "" when it has none (see listenSecure). */
    secureOrigin() {
      return service.secureServer?.listening ? `https://127.0.0.1:${service.secureServer.address().port}` : "";
    },
    module(name) {
      return modules.find((m) => m.name === name);
    },
    use(factory) {
      modules.push(factory(service));
      return service;
    },
    reset() {
      journal.length = 0;
      failures = [];
      for (const m of modules) m.reset?.();
    },
  };

  const core = {
    "GET journal": () => journal,
    "DELETE journal": () => {
      journal.length = 0;
      return null;
    },
    "POST reset": () => {
      service.reset();
      return null;
    },
    // {path, method?, status, body?, contentType?, times?}: the next `times`
    // requests (every one when absent) for that bare path get this answer.
    "POST fail": (_ctx, body) => {
      if (!body || typeof body.path !== "string" || !Number.isInteger(body.status)) throw new ControlError("fail needs path and status");
      failures.push({ ...body, left: body.times ?? Infinity });
      return null;
    },
    "DELETE fail": () => {
      failures = [];
      return null;
    },
  };

  async function control(ctx) {
    const rest = ctx.path.slice(CONTROL.length);
    const slash = rest.indexOf("/");
    const [owner, action] = slash < 0 ? ["", rest] : [rest.slice(0, slash), rest.slice(slash + 1)];
    const table = owner === "" ? core : service.module(owner)?.control ?? {};
    const handler = table[`${ctx.method} ${action}`];
    if (!handler) return ctx.json(404, { error: "unknown control " + ctx.method + " " + ctx.path });
    let body = null;
    try {
      body = ctx.body.length ? JSON.parse(ctx.body.toString("utf8")) : null;
    } catch {
      return ctx.json(400, { error: "control bodies are JSON" });
    }
    try {
      ctx.json(200, (await handler(ctx, body)) ?? null);
    } catch (error) {
      ctx.json(error instanceof ControlError ? 400 : 500, { error: String(error.message ?? error) });
    }
  }

  function cors(req, res) {
    const origin = req.headers.origin;
    if (!origin) return;
    // The captcha widget sends credentials, so the origin is echoed rather than "*".
    res.setHeader("access-control-allow-origin", origin);
    res.setHeader("access-control-allow-credentials", "true");
    res.setHeader("vary", "Origin");
  }

  const handler = async (req, res) => {
    const chunks = [];
    let size = 0;
    for await (const chunk of req) {
      size += chunk.length;
      if (size > MAX_BODY) {
        res.writeHead(413, { "content-type": "application/json" }).end('{"error":"body too large"}');
        return;
      }
      chunks.push(chunk);
    }
    const url = new URL(req.url, "http://127.0.0.1");
    const entry = { at: Date.now(), method: req.method, target: req.url, path: url.pathname, headers: { ...req.headers } };
    const ctx = {
      req,
      res,
      method: req.method,
      target: req.url,
      path: url.pathname,
      query: url.search,
      // Arrived on the TLS listener.
      secure: req.socket.encrypted === true,
      searchParams: url.searchParams,
      headers: req.headers,
      body: Buffer.concat(chunks),
      entry,
      note(fields) {
        Object.assign(entry, fields);
      },
      send(status, headers, body) {
        entry.status = status;
        res.writeHead(status, headers);
        res.end(body);
      },
      json(status, value, extra = {}) {
        ctx.send(status, { "content-type": "application/json; charset=utf-8", ...extra }, JSON.stringify(value));
      },
    };
    try {
      if (url.pathname.startsWith(CONTROL)) return await control(ctx);
      journal.push(entry);
      cors(req, res);
      if (req.method === "OPTIONS" && req.headers["access-control-request-method"]) {
        return ctx.send(204, {
          "access-control-allow-methods": "GET, POST, PUT, PATCH, DELETE, HEAD, OPTIONS",
          "access-control-allow-headers": req.headers["access-control-request-headers"] ?? "",
          "access-control-max-age": "600",
        });
      }
      const forced = failures.find((f) => f.path === url.pathname && (!f.method || f.method === req.method) && f.left > 0);
      if (forced) {
        forced.left--;
        ctx.note({ forced: true });
        return ctx.send(forced.status, { "content-type": forced.contentType ?? "text/plain; charset=utf-8" }, forced.body ?? "");
      }
      for (const m of modules) if (await m.handle(ctx)) return;
      ctx.json(404, { error: "not found" });
    } catch (error) {
      console.error("fake-service:", error);
      if (!res.headersSent) ctx.json(500, { error: "fake service failure" });
      else res.destroy();
    }
  };
  service.handler = handler;
  service.server = createServer(handler);
  return service;
}

export class ControlError extends Error {}

/** A control body's keys written over a settings object; a key it does not have is refused. */
export function replaceKnownKeys(target, body, what) {
  if (!body || typeof body !== "object") throw new ControlError(`${what} takes an object`);
  for (const [k, v] of Object.entries(body)) {
    if (!(k in target)) throw new ControlError(`unknown ${what} key ${k}`);
    target[k] = v;
  }
  return target;
}

/**
 * A second listener on 127.0.0.1 (a port the system picks) that speaks TLS with
 * the given PEM certificate and key and answers like the first; gives its
 * origin. The subscription module serves subscriptions only here once it runs.
 */
export function listenSecure(service, { cert, key }) {
  return new Promise((resolve, reject) => {
    const server = createSecureServer({ cert, key }, service.handler);
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      service.secureServer = server;
      resolve(service.secureOrigin());
    });
  });
}

/** A request body read as one JSON object, or null when it is anything else. */
export function readJsonObject(ctx) {
  try {
    const v = JSON.parse(ctx.body.toString("utf8"));
    return v && typeof v === "object" && !Array.isArray(v) ? v : null;
  } catch {
    return null;
  }
}

/** Listens on 127.0.0.1 only; gives the origin. A taken port fails with a plain message. */
export function listen(service, port) {
  return new Promise((resolve, reject) => {
    service.server.once("error", (error) => {
      reject(error.code === "EADDRINUSE" ? new Error(`port ${port} on 127.0.0.1 is taken`) : error);
    });
    service.server.listen(port, "127.0.0.1", () => resolve(`http://127.0.0.1:${service.server.address().port}`));
  });
}
