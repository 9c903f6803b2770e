// The middleware: the two set-up documents (scrambled), the transport policy
// the back end asks for, the health path, and the signed gateway in front of
// the panel. A verified request's path is turned back into the panel path by
// the route map and handed to the panel module; its reply goes out scrambled.
import { ControlError } from "../lib/service.mjs";
import { scramble, unscramble } from "../lib/scrambler.mjs";
import { NonceBook, checkSignature } from "../lib/signature.mjs";

// boardType is the panel module's family (switched through its control).
const startConfig = () => ({
  commerceAvailable: false,
  enablePlanConflictDialog: true,
  customizationCode: "",
  theme: { brand_name: "Quorvel Loopback Demo", primary_color: "#2563eb" },
  buildId: "development",
  protocolVersion: 3,
});

// Sent path -> panel path. One plain rename and one whose placeholder moves.
const startMap = () => ({
  "/m/a7/profile": "/api/v1/user/info",
  "/m/a7/notice/{id}/read": "/api/v1/user/notice/{id}",
});

const startPolicy = () => ({ status: 200, body: { enabled: false, revision: 1 } });

const placeholder = /\{([A-Za-z0-9_]+)\}/g;

/** Matches a template against a whole path and gives the placeholders' texts. */
function match(template, path) {
  const names = [];
  const source = template
    .split(placeholder)
    .map((part, i) => (i % 2 ? (names.push(part), "([^/]+)") : part.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")))
    .join("");
  const m = new RegExp(`^${source}$`).exec(path);
  return m ? Object.fromEntries(names.map((n, i) => [n, m[i + 1]])) : null;
}

/** The panel path a sent path stands for, or the sent path itself when the map has no entry for it. */
export function panelPathOf(map, sent) {
  if (Object.hasOwn(map, sent)) return map[sent];
  for (const [key, panel] of Object.entries(map)) {
    if (!key.includes("{")) continue;
    const values = match(key, sent);
    if (values) return panel.replace(placeholder, (whole, name) => values[name] ?? whole);
  }
  return sent;
}

/** A deployment's cryptoConfig as the client reads it: a text seed is hexadecimal. */
function requestCrypto(base, replacement) {
  if (!replacement || typeof replacement !== "object") return base;
  return {
    seed: typeof replacement.seed === "string" ? parseInt(replacement.seed, 16) : replacement.seed,
    rounds: replacement.rounds ?? base.rounds,
    blockSize: replacement.blockSize ?? base.blockSize,
  };
}

export function middleware(service) {
  let config, map, policy, captchaRequired;
  const nonces = new NonceBook();
  const reset = () => {
    config = startConfig();
    map = startMap();
    policy = startPolicy();
    captchaRequired = false;
    nonces.clear();
  };
  reset();

  const tokenOk = (ctx) => ctx.headers["x-map-token"] === service.mapToken;
  const scrambled = (ctx, status, value, crypto) =>
    ctx.send(status, { "content-type": "application/octet-stream" }, scramble(Buffer.from(JSON.stringify(value), "utf8"), crypto));

  async function gateway(ctx) {
    const crypto = requestCrypto(service.crypto, config.cryptoConfig);
    let plain;
    try {
      plain = unscramble(ctx.body, crypto);
    } catch {
      plain = null;
    }
    const refusal =
      plain === null
        ? "BODY_HASH_MISMATCH"
        : checkSignature({ method: ctx.method, target: ctx.target, headers: ctx.headers, plainBody: plain, token: service.mapToken, nonces, now: Date.now() });
    const panelPath = panelPathOf(map, ctx.path);
    ctx.note({ signature: refusal ?? "ok", panelPath, plainBody: plain?.toString("utf8") ?? null });
    if (refusal) return ctx.json(403, { error: refusal });
    if (captchaRequired && !(await service.module("captcha")?.accepts(ctx.headers["x-cap-token"]))) return ctx.json(403, { error: "NEED_CAPTCHA" });
    const panel = service.module("panel");
    const reply = await panel.answer({ method: ctx.method, path: panelPath, query: ctx.query, headers: ctx.headers, body: plain });
    scrambled(ctx, reply.status, reply.body, crypto);
  }

  return {
    name: "middleware",
    reset,
    /** The deployment configuration as "/_proxy/config" gives it now. */
    config: () => config,
    async handle(ctx) {
      switch (ctx.path) {
        case "/_proxy/config":
        case "/_proxy/map": {
          if (ctx.method !== "GET") return ctx.json(405, { error: "GET only" }), true;
          if (!tokenOk(ctx)) return ctx.json(403, { error: "INVALID_MAP_TOKEN" }), true;
          const doc = ctx.path === "/_proxy/config" ? { boardType: service.module("panel").family(), ...config } : map;
          scrambled(ctx, 200, doc, service.crypto);
          return true;
        }
        case "/_proxy/app-transport":
          if (!tokenOk(ctx)) return ctx.json(403, { error: "INVALID_MAP_TOKEN" }), true;
          ctx.json(policy.status, policy.body);
          return true;
        case "/health":
          ctx.send(200, { "content-type": "text/plain" }, "ok");
          return true;
      }
      if (ctx.path.startsWith("/_proxy/") || ctx.path.startsWith("/_cap/")) return false;
      await gateway(ctx);
      return true;
    },
    control: {
      // Keys given replace the configuration's; a null value removes one.
      "POST config": (_ctx, body) => {
        if (!body || typeof body !== "object") throw new ControlError("config takes an object");
        if ("boardType" in body) throw new ControlError("the panel family is switched with POST panel/family");
        for (const [k, v] of Object.entries(body)) v === null ? delete config[k] : (config[k] = v);
        return config;
      },
      "POST map": (_ctx, body) => {
        if (!body || typeof body !== "object") throw new ControlError("map takes an object");
        map = body;
        return map;
      },
      // {status, body}: what "/_proxy/app-transport" answers.
      "POST policy": (_ctx, body) => {
        policy = { status: body?.status ?? 200, body: body?.body ?? null };
        return policy;
      },
      // While required, only requests with a token of a solved captcha ("X-Cap-Token") pass.
    "POST captcha": (_ctx, body) => {
        captchaRequired = body?.required === true;
        return { required: captchaRequired };
      },
    },
  };
}
