import { createHmac, createHash } from "node:crypto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MiddlewareClient, themeFromEnv } from "@/lib/middleware/client";
import { buildMiddlewareConfig, buildSettings, builtInConfig, FALLBACK_SEED, resetMiddlewareConfigForTests } from "@/lib/middleware/config";
import type { MiddlewareConfig } from "@/lib/middleware/types";
import { LocalKeys, WindowEvents } from "@/lib/stored-keys";
import * as fake from "../../../tools/fake-service/lib/scrambler.mjs";

const page = { middlewareUrl: "http://127.0.0.1:9", mapToken: "tok-for-tests", crypto: { seed: 5, rounds: 2, blockSize: 32 } };
const encode = (text: string) => new TextEncoder().encode(text);
const scrambled = (value: unknown, params = page.crypto) => fake.scramble(encode(JSON.stringify(value)), params);

interface Seen {
  method: string;
  path: string;
  headers: Headers;
  body: Uint8Array | null;
}
type Answer = { status?: number; type?: string; body?: Uint8Array | string };

/** A middleware behind a stubbed fetch: answers by path; records what arrived. */
function serve(answers: Record<string, Answer | ((req: Seen) => Answer)>) {
  const seen: Seen[] = [];
  vi.stubGlobal("fetch", async (url: string, init: RequestInit = {}) => {
    const u = new URL(url);
    const req: Seen = {
      method: init.method ?? "GET",
      path: u.pathname + u.search,
      headers: new Headers(init.headers),
      body: init.body ? new Uint8Array(init.body as Uint8Array) : null,
    };
    seen.push(req);
    const a = answers[u.pathname];
    const answer = typeof a === "function" ? a(req) : a;
    if (!answer) return new Response("no such path", { status: 404 });
    return new Response((answer.body ?? null) as BodyInit | null, { status: answer.status ?? 200, headers: { "content-type": answer.type ?? "application/octet-stream" } });
  });
  return seen;
}

const setup = (config: object = { theme: { brand_name: "Loop" } }, map: object = {}) => ({
  "/_proxy/config": { body: scrambled(config) },
  "/_proxy/map": { body: scrambled(map) },
});

function client(override: object = page) {
  window.__QUORVEL_CONFIG__ = override;
  resetMiddlewareConfigForTests();
  return new MiddlewareClient();
}

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => {
  delete window.__QUORVEL_CONFIG__;
  resetMiddlewareConfigForTests();
});

describe("MiddlewareConfig", () => {
  const builtIn: MiddlewareConfig = { middlewareUrl: "https://mw.example", mapToken: "f".repeat(48), crypto: { seed: 99, rounds: 8, blockSize: 256 } };

  it.each([
    ["a trailing slash is cut once", { middlewareUrl: "http://127.0.0.1:5//" }, { middlewareUrl: "http://127.0.0.1:5/" }],
    ["an empty origin and token keep the built-in ones", { middlewareUrl: "", mapToken: "" }, {}],
    ["a given token is used, even an et1. one", { mapToken: "et1.zz" }, { mapToken: "et1.zz" }],
    ['seed "12"', { crypto: { seed: "12" } }, { crypto: { seed: 12 } }],
    ['seed "0x10"', { crypto: { seed: "0x10" } }, { crypto: { seed: 16 } }],
    ['seed " 7 "', { crypto: { seed: " 7 " } }, { crypto: { seed: 7 } }],
    ['seed ""', { crypto: { seed: "" } }, { crypto: { seed: 0 } }],
    ['seed "abc"', { crypto: { seed: "abc" } }, {}],
    ["seed Infinity", { crypto: { seed: Infinity } }, {}],
    ["rounds and block size", { crypto: { rounds: "4", blockSize: 64 } }, { crypto: { rounds: 4, blockSize: 64 } }],
    ["a seed given as a boolean", { crypto: { seed: true } }, {}],
  ])("window override: %s", (_name, override, changes) => {
    const expected = { ...builtIn, ...changes, crypto: { ...builtIn.crypto, ...(changes as { crypto?: object }).crypto } };
    expect(buildMiddlewareConfig(builtIn, override)).toEqual(expected);
  });

  const hex = (n: number, last = "0000abcd") => "1".repeat(n - 8) + last;
  it.each([
    ["a plain token keeps the built-in seed", "f".repeat(48), 99],
    ["132 hex digits give their last 8 as the seed", "et1." + hex(132), 0xabcd],
    ["150 hex digits", "et1." + hex(150, "ffffffff"), 0xffffffff],
  ])("built-in token: %s", (_name, token, seed) => {
    expect(buildMiddlewareConfig({ ...builtIn, mapToken: token }, undefined).crypto.seed).toBe(seed);
  });

  it.each([
    ["131 digits", "et1." + hex(131)],
    ["an odd count", "et1." + hex(133)],
    ["152 digits", "et1." + hex(152)],
    ["an upper-case letter", "et1." + hex(132, "0000ABCD")],
    ["nothing after the prefix", "et1."],
  ])("a malformed et1. token (%s) is refused", (_name, token) => {
    expect(() => buildMiddlewareConfig({ ...builtIn, mapToken: token }, undefined)).toThrow("INVALID_DEPLOYMENT_TOKEN");
  });

  it.each([
    [{ seed: "", rounds: "", blockSize: "" }, FALLBACK_SEED, 8, 256],
    [{ seed: "0", rounds: "0", blockSize: "x" }, FALLBACK_SEED, 8, 256],
    [{ seed: "abc", rounds: " 12 ", blockSize: "128" }, FALLBACK_SEED, 12, 128],
    [{ seed: "0x1f", rounds: "8", blockSize: "256" }, 31, 8, 256],
  ])("build settings %j", (settings, seed, rounds, blockSize) => {
    const c = builtInConfig({ middlewareUrl: "http://127.0.0.1:47651/", mapToken: " t ", ...settings });
    expect(c).toEqual({ middlewareUrl: "http://127.0.0.1:47651", mapToken: "t", crypto: { seed, rounds, blockSize } });
  });
});

describe("init", () => {
  it("loads configuration and route map with the map token and no signature, and shares one attempt", async () => {
    const seen = serve(setup({ boardType: "PPanel", commerceAvailable: true, enablePlanConflictDialog: false, customizationCode: "c1", theme: { brand_name: "Loop" } }, { "/s": "/p" }));
    const c = client();
    await Promise.all([c.init(), c.init(), c.init()]);
    expect(seen.map((s) => s.path)).toEqual(["/_proxy/config", "/_proxy/map"]);
    for (const s of seen) {
      expect(s.headers.get("x-map-token")).toBe(page.mapToken);
      expect(s.headers.has("x-signature")).toBe(false);
    }
    expect([c.isReady(), c.getBoardType(), c.hasCommerce(), c.isPlanConflictDialogEnabled(), c.getCustomizationCode()]).toEqual([true, "PPanel", true, false, "c1"]);
    expect(c.getThemeConfig()).toEqual({ brand_name: "Loop" });
    expect(c.getRouteMap()).toEqual({ "/s": "/p" });
    await c.init();
    expect(seen).toHaveLength(2);
  });

  it.each([
    ["a refused configuration", { "/_proxy/config": { status: 500 } }, "Config fetch failed: 500"],
    ["a refused route map", { ...setup(), "/_proxy/map": { status: 403 } }, "Route map fetch failed: 403"],
    ["a configuration that is not JSON", { "/_proxy/config": { body: fake.scramble(encode("<html>"), page.crypto) } }, "JSON"],
    ["a configuration without theme or env", setup({ boardType: "" }), "neither theme nor env"],
    ["a document scrambled with another seed", { "/_proxy/config": { body: scrambled({ theme: {} }, { ...page.crypto, seed: 6 }) } }, ""],
  ])("%s leaves the client as it was, and the next request tries again at once", async (_name, answers, text) => {
    const seen = serve(answers as Record<string, Answer>);
    const c = client();
    await c.init();
    expect(c.isReady()).toBe(false);
    expect([c.getBoardType(), c.hasCommerce(), c.isPlanConflictDialogEnabled(), c.getThemeConfig()]).toEqual(["", false, true, null]);
    expect(console.warn).toHaveBeenCalledWith("[MiddlewareClient] Init failed:", expect.objectContaining({ message: expect.stringContaining(text) }));
    const before = seen.length;
    await c.request("/api/v1/p").catch(() => undefined);
    expect(seen.slice(before).map((s) => s.path)).toEqual([...seen.slice(0, before).map((s) => s.path), "/api/v1/p"]);
  });

  it("builds the theme from env when the configuration has none", async () => {
    serve(setup({ env: { NEXT_PUBLIC_BRAND_NAME: "Env Brand", NEXT_PUBLIC_AUTH_GRID_GAP: "12" } }));
    const c = client();
    await c.init();
    expect(c.getThemeConfig()).toMatchObject({ brand_name: "Env Brand", auth: { grid_gap: 12, visual: "image" } });
  });

  it("takes a deployment's cryptoConfig for later requests only", async () => {
    const cases: [object, number][] = [
      [{ seed: "ff" }, 255],
      [{ seed: 7 }, 7],
    ];
    for (const [replacement, seed] of cases) {
      const requestParams = { ...page.crypto, seed };
      const seen = serve({
        "/_proxy/config": { body: scrambled({ theme: {}, cryptoConfig: replacement }) },
        "/_proxy/map": { body: scrambled({}) },
        "/api/v1/echo": (req) => ({ body: fake.scramble(fake.unscramble(req.body!, requestParams), requestParams) }),
      });
      const c = client();
      await expect(c.request("/api/v1/echo", { method: "POST", body: { n: seed } })).resolves.toEqual({ n: seed });
      expect(c.config?.crypto).toEqual(requestParams);
      expect(seen).toHaveLength(3);
    }
  });
});

describe("resolvePath", () => {
  const map = {
    "/k/info": "/api/v1/user/info",
    "/k/old": "/api/v1/user/info",
    "/k/order/{trade}/x": "/api/v1/user/order/{trade}",
    "/k/t/{a}/{b}": "/api/v1/ticket/{b}/reply/{a}",
    "/k/extra/{id}/{more}": "/api/v1/notice/{id}",
    "/k/$(x)": "/api/v1/odd.path",
  };
  const ready = async () => {
    serve(setup({ theme: {} }, map));
    const c = client();
    await c.init();
    return c;
  };

  it.each([
    ["a later key wins for one panel path", "/api/v1/user/info", "/k/old"],
    ["the query is kept", "/api/v1/user/info?a=1&b=?", "/k/old?a=1&b=?"],
    ["a placeholder", "/api/v1/user/order/2024X9?x=1", "/k/order/2024X9/x?x=1"],
    ["placeholders in another order", "/api/v1/ticket/77/reply/abc", "/k/t/abc/77"],
    ["a sent-side placeholder the panel side lacks stays", "/api/v1/notice/5", "/k/extra/5/{more}"],
    ["a placeholder never takes a slash", "/api/v1/user/order/a/b", "/api/v1/user/order/a/b"],
    ["pattern text is literal", "/api/v1/oddXpath", "/api/v1/oddXpath"],
    ["an exact key with pattern characters", "/api/v1/odd.path", "/k/$(x)"],
    ["no entry", "/api/v1/other?q", "/api/v1/other?q"],
  ])("%s", async (_name, path, sent) => {
    expect((await ready()).resolvePath(path)).toBe(sent);
  });

  it("gives the path unchanged before initialisation", () => {
    expect(client().resolvePath("/api/v1/user/info?a")).toBe("/api/v1/user/info?a");
  });
});

describe("request", () => {
  const sha = (text: string) => createHash("sha256").update(text).digest("hex");

  it("signs, scrambles and sends to the renamed path; a GET carries no body", async () => {
    const seen = serve({
      ...setup({ theme: {} }, { "/k/who": "/api/v1/user/info" }),
      "/k/who": { body: scrambled({ data: { email: "é@x" } }) },
    });
    const c = client();
    expect(await c.request("/api/v1/user/info?x=1", { headers: { "Content-Type": "application/json", Authorization: "t1" } })).toEqual({ data: { email: "é@x" } });
    expect(await c.request("/api/v1/user/info", { method: "POST", body: { a: "é" } })).toEqual({ data: { email: "é@x" } });
    const [get, post] = seen.slice(2);
    expect(get.path).toBe("/k/who?x=1");
    expect(get.body).toBeNull();
    expect(get.headers.get("x-body-hash")).toBe(sha(""));
    expect(get.headers.get("x-encrypted")).toBe("yes");
    expect(get.headers.get("x-signature-version")).toBe("2");
    expect(get.headers.get("authorization")).toBe("t1");
    expect(get.headers.get("content-type")).toBe("application/json");
    expect(get.headers.has("x-map-token")).toBe(false);
    const text = ["v2", "GET", "/k/who?x=1", get.headers.get("x-timestamp"), get.headers.get("x-nonce"), sha("")].join("\n");
    expect(get.headers.get("x-signature")).toBe(createHmac("sha256", page.mapToken).update(text).digest("base64"));
    expect(new TextDecoder().decode(fake.unscramble(post.body!, page.crypto))).toBe('{"a":"é"}');
    expect(post.headers.get("x-body-hash")).toBe(sha('{"a":"é"}'));
    expect(post.headers.get("x-nonce")).not.toBe(get.headers.get("x-nonce"));
  });

  it.each([
    ["a scrambled empty body", { type: "application/octet-stream", body: "" }, {}],
    ['a JSON "[]"', { type: "application/json", body: "[]" }, []],
    ["plain text", { type: "text/plain", body: "hello" }, "hello"],
    ["JSON sent as text", { type: "text/plain", body: '{"a":1}' }, { a: 1 }],
    ["an empty plain body", { type: "text/plain", body: "" }, {}],
    ["a scrambled body that is not JSON", { body: fake.scramble(encode("not json é"), page.crypto) }, "not json é"],
  ])("a reply of %s", async (_name, answer, value) => {
    serve({ ...setup(), "/p": answer });
    expect(await client().request("/p")).toEqual(value);
  });

  it("warns when a scrambled reply is not JSON", async () => {
    serve({ ...setup(), "/p": { body: fake.scramble(encode("x"), page.crypto) } });
    await client().request("/p");
    expect(console.warn).toHaveBeenCalledWith("[MiddlewareClient] Failed to parse decrypted JSON");
  });

  it.each([
    ["a JSON error", 403, { type: "application/json", body: '{"error":"NEED_CAPTCHA"}' }, "HTTP 403: NEED_CAPTCHA"],
    ["message before error", 422, { type: "application/json", body: '{"message":"Bad email","error":"E1"}' }, "HTTP 422: Bad email"],
    ["JSON without either", 400, { type: "application/json", body: '{"code":1}' }, 'HTTP 400: {"code":1}'],
    ["plain text", 502, { type: "text/plain", body: "bad gateway" }, "HTTP 502: bad gateway"],
    ["an empty body", 502, { type: "text/plain", body: "" }, "HTTP 502: HTTP 502"],
    ["a scrambled error body", 400, { body: scrambled({ message: "余额不足" }) }, "HTTP 400: 余额不足"],
    ["a scrambled body that does not decode", 500, { body: new Uint8Array([1, 2, 3]) }, "HTTP 500: HTTP 500"],
    ["a redirect", 302, { type: "text/html", body: "" }, "HTTP 302: HTTP 302"],
  ])("%s fails with the status and message", async (_name, status, answer, text) => {
    serve({ ...setup(), "/p": { ...answer, status } });
    await expect(client().request("/p")).rejects.toThrow(new Error(text));
    expect(console.warn).toHaveBeenCalledWith("[MiddlewareClient] API error:", status, text.replace(/^HTTP \d+: /, ""));
  });

  it.each([
    [false, null],
    [true, "kept"],
  ])("a 401 with deferUnauthorized %s ends or keeps the stored session", async (defer, left) => {
    for (const key of [LocalKeys.token, LocalKeys.authData, LocalKeys.authEmail, LocalKeys.locale]) localStorage.setItem(key, "kept");
    serve({ ...setup(), "/p": { status: 401, type: "application/json", body: '{"message":"token expired"}' } });
    await expect(client().request("/p", { deferUnauthorized: defer })).rejects.toThrow(new Error("HTTP 401: Unauthorized"));
    expect([LocalKeys.token, LocalKeys.authData, LocalKeys.authEmail].map((k) => localStorage.getItem(k))).toEqual([left, left, left]);
    expect(localStorage.getItem(LocalKeys.locale)).toBe("kept");
  });

  it("a 401 ends the session with the cleared event, unless another account signed in meanwhile", async () => {
    const cleared = vi.fn();
    window.addEventListener(WindowEvents.authCleared, cleared);
    localStorage.setItem(LocalKeys.authData, "first");
    serve({ ...setup(), "/p": { status: 401, type: "application/json", body: "{}" } });
    await expect(client().request("/p")).rejects.toThrow("HTTP 401: Unauthorized");
    expect(cleared).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem(LocalKeys.authData)).toBe(null);

    localStorage.setItem(LocalKeys.authData, "first");
    serve({
      ...setup(),
      "/p": () => {
        localStorage.setItem(LocalKeys.authData, "second");
        return { status: 401, type: "application/json", body: "{}" };
      },
    });
    await expect(client().request("/p")).rejects.toThrow("HTTP 401: Unauthorized");
    expect(cleared).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem(LocalKeys.authData)).toBe("second");
    window.removeEventListener(WindowEvents.authCleared, cleared);
  });

  it("passes a transport failure on unchanged", async () => {
    const failure = new TypeError("Failed to fetch");
    serve(setup());
    const c = client();
    await c.init();
    vi.stubGlobal("fetch", () => Promise.reject(failure));
    await expect(c.request("/p")).rejects.toBe(failure);
  });

  it("fails every request of a build whose deployment token is malformed", async () => {
    const seen = serve(setup());
    const saved = buildSettings.mapToken;
    buildSettings.mapToken = "et1.123";
    resetMiddlewareConfigForTests();
    try {
      const c = new MiddlewareClient();
      await c.init();
      expect(c.isReady()).toBe(false);
      await expect(c.request("/p")).rejects.toThrow("INVALID_DEPLOYMENT_TOKEN");
      expect(seen).toEqual([]);
    } finally {
      buildSettings.mapToken = saved;
    }
  });
});

describe("theme fallback from env", () => {
  it("gives every default for an empty env", () => {
    expect(themeFromEnv({})).toEqual({
      brand_name: "Quorvel",
      brand_logo: "",
      primary_color: "",
      recommended_plan_background_color: "",
      recommended_plan_tag_color: "",
      button_hover_hex: "",
      auth: {
        visual: "image",
        hero_image: "/media/auth/auth-hero.jpg",
        grid_color: "rgb(125, 211, 252)",
        grid_square_size: 4,
        grid_gap: 8,
        flicker_chance: 0.18,
        max_opacity: 0.28,
        interactive_grid_size: 44,
        interactive_grid_columns: 18,
        interactive_grid_rows: 18,
      },
    });
  });

  it.each([
    ["BRAND_LOGO_LAYOUT", "wide", { brand_logo_layout: "wide" }],
    ["BRAND_LOGO_LAYOUT", "round", {}],
    ["PRIMARY_COLOR", "#123456", { primary_color: "#123456" }],
    ["AUTH_VISUAL", "flickering-grid", { auth: { visual: "flickering-grid" } }],
    ["AUTH_GRID_SQUARE_SIZE", "0", { auth: { grid_square_size: 4 } }],
    ["AUTH_GRID_MAX_OPACITY", "0.5", { auth: { max_opacity: 0.5 } }],
    ["AUTH_INTERACTIVE_GRID_ROWS", "many", { auth: { interactive_grid_rows: 18 } }],
  ])("%s = %j", (name, value, part) => {
    const theme = themeFromEnv({ ["NEXT_PUBLIC_" + name]: value });
    expect(theme).toMatchObject(part);
    if (name === "BRAND_LOGO_LAYOUT" && value === "round") expect("brand_logo_layout" in theme).toBe(false);
  });
});
