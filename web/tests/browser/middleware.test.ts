import { fileURLToPath } from "node:url";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { installFakeBridge } from "../support/fake-bridge";
import { startFakeService, type FakeService } from "../support/fake-service";
import { startExportServer, type ExportServer } from "./export-server";
import { bundleForPage } from "./support/bundle";
import { launchChromium, useFakeService } from "./support/chromium";

const exportRoot = fileURLToPath(new URL("../../out", import.meta.url));

let server: ExportServer;
let browser: Browser;
let service: FakeService;
let bundle: string;

beforeAll(async () => {
  [server, service, browser, bundle] = await Promise.all([
    startExportServer(exportRoot),
    startFakeService(),
    launchChromium(),
    bundleForPage("./middleware-entry.ts"),
  ]);
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
  await service?.stop();
});

beforeEach(async () => {
  await service.control("POST", "reset");
});

// A reply long enough for several scrambled blocks, with text outside ASCII.
const profile = { data: { email: "ü@example.com", name: "名前 ".repeat(60), balance: 1234, tags: ["a", "b"] } };
const brand = "Quorvel Loopback Demo";

/** A page of the export pointed at the fake service; in the desktop road with the relaying fake bridge. */
async function open(road: "desktop" | "browser") {
  const context = await browser.newContext({ locale: "en-US" });
  await context.route(/^(?!http:\/\/127\.0\.0\.1:)/, (route) => route.abort());
  const relay = await useFakeService(context, service);
  if (road === "desktop") await context.addInitScript(`(${installFakeBridge.toString()})(window);`);
  const page = await context.newPage();
  const problems: string[] = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  await page.goto(server.origin + "/");
  await page.addScriptTag({ content: bundle });
  return { context, page, relay, problems };
}

/** One panel request from the page through a fresh client: its value or its error text. */
function panelRequest(page: Page, path: string, options: Record<string, unknown> = {}) {
  return page.evaluate(
    async ([path, options]) => {
      const client = new (window as any).__MIDDLEWARE_TEST__.MiddlewareClient();
      try {
        return { value: await client.request(path, options) };
      } catch (error) {
        return { error: String((error as Error).message ?? error) };
      }
    },
    [path, options] as const,
  );
}

const journalOf = async (path: string) => (await service.journal()).filter((e: any) => e.path === path && e.method !== "OPTIONS");

describe.each(["desktop", "browser"] as const)("middleware client on the %s road", (road) => {
  it("loads configuration and map at start and shows the service's brand", async () => {
    const { context, page, relay, problems } = await open(road);
    await expect.poll(() => page.locator(".brand-link").first().textContent()).toContain(brand);
    for (const path of ["/_proxy/config", "/_proxy/map"]) {
      const [entry] = await journalOf(path);
      expect(entry?.headers["x-map-token"]).toBe(service.mapToken);
      // Relayed by the back end, a request carries no browser Origin.
      expect("origin" in (entry?.headers ?? {})).toBe(road === "browser");
    }
    if (road === "desktop") expect(relay.ops.map((o) => o.op).slice(0, 2)).toEqual(["configure", "fetch"]);
    expect(problems).toEqual([]);
    await context.close();
  });

  it("sends signed requests to renamed routes and gets scrambled replies back exactly", async () => {
    await service.control("POST", "panel/seed", {
      replies: {
        "GET /api/v1/user/info": { body: profile, session: true },
        "POST /api/v1/user/notice/42": { body: [] },
      },
      sessions: ["s1"],
    });
    const { context, page } = await open(road);
    expect(await panelRequest(page, "/api/v1/user/info?lang=ja&x=1", { headers: { Authorization: "s1" } })).toEqual({ value: profile });
    const body = { text: "é — ".repeat(80) };
    expect(await panelRequest(page, "/api/v1/user/notice/42", { method: "POST", body, headers: { "Content-Type": "application/json" } })).toEqual({ value: [] });
    const [get] = await journalOf("/m/a7/profile");
    expect([get.target, get.signature, get.panelPath]).toEqual(["/m/a7/profile?lang=ja&x=1", "ok", "/api/v1/user/info"]);
    const [post] = await journalOf("/m/a7/notice/42/read");
    expect([post.signature, post.panelPath, post.plainBody]).toEqual(["ok", "/api/v1/user/notice/42", JSON.stringify(body)]);

    await service.control("POST", "panel/revoke", { session: "s1" });
    expect(await panelRequest(page, "/api/v1/user/info", { headers: { Authorization: "s1" } })).toEqual({ error: "HTTP 401: Unauthorized" });
    await service.control("POST", "middleware/captcha", { required: true });
    expect(await panelRequest(page, "/api/v1/user/info")).toEqual({ error: "HTTP 403: NEED_CAPTCHA" });
    await context.close();
  });

  it.each([
    ["a tampered signature", "signature", "INVALID_SIGNATURE"],
    ["a tampered body", "body", "BODY_HASH_MISMATCH"],
    ["a stale timestamp", "stale", "TIMESTAMP_SKEW"],
    ["a replayed nonce", "replay", "NONCE_REPLAYED"],
  ])("the gateway refuses %s", async (_name, tamper, code) => {
    await service.control("POST", "panel/seed", { replies: { "POST /api/v1/user/notice/1": { body: { ok: true } } } });
    const { context, page } = await open(road);
    const statuses = await page.evaluate(async (tamper) => {
      const mw = (window as any).__MIDDLEWARE_TEST__;
      const { middlewareUrl, mapToken, crypto } = mw.middlewareConfig();
      const path = "/m/a7/notice/1/read";
      const text = '{"read":true}';
      const timestamp = tamper === "stale" ? new Date(Date.now() - 10 * 60 * 1000).toISOString() : undefined;
      const headers = Object.fromEntries(await mw.signatureHeaders({ method: "POST", path, body: text, mapToken, timestamp }));
      if (tamper === "signature") headers["X-Signature"] = (headers["X-Signature"][0] === "A" ? "B" : "A") + headers["X-Signature"].slice(1);
      const body = mw.scramble(new TextEncoder().encode(tamper === "body" ? '{"read":false}' : text), crypto);
      const out = [];
      for (let i = 0; i < (tamper === "replay" ? 2 : 1); i++) {
        const response = await mw.transportFetch(middlewareUrl + path, { method: "POST", headers, body }, middlewareUrl, mapToken);
        out.push([response.status, response.headers.get("content-type").includes("json") ? await response.json() : "scrambled"]);
      }
      return out;
    }, tamper);
    const refused = [403, { error: code }];
    expect(statuses).toEqual(tamper === "replay" ? [[200, "scrambled"], refused] : [refused]);
    await context.close();
  });
});

describe("middleware client against a deployment that differs", () => {
  it("keeps the built-in brand when the configuration is refused; a later client gets through", async () => {
    await service.control("POST", "fail", { path: "/_proxy/config", status: 500, body: "down", times: 1 });
    await service.control("POST", "panel/seed", { replies: { "GET /api/v1/user/info": { body: profile } } });
    const context = await browser.newContext({ locale: "en-US" });
    await context.route(/^(?!http:\/\/127\.0\.0\.1:)/, (route) => route.abort());
    await useFakeService(context, service);
    const page = await context.newPage();
    const warned = new Promise<string>((resolve) =>
      page.on("console", (m) => {
        if (m.text().startsWith("[MiddlewareClient] Init failed:")) resolve(m.text());
      }),
    );
    await page.goto(server.origin + "/");
    expect(await warned).toContain("Config fetch failed: 500");
    expect(await page.locator(".brand-link").first().textContent()).toContain("Tarnix网络加速");
    await page.addScriptTag({ content: bundle });
    expect(await panelRequest(page, "/api/v1/user/info")).toEqual({ value: profile });
    expect((await journalOf("/m/a7/profile")).map((e: any) => e.signature)).toEqual(["ok"]);
    await context.close();
  });

  it("scrambles requests with the deployment's cryptoConfig and the set-up documents with the page's own", async () => {
    await service.control("POST", "middleware/config", { cryptoConfig: { seed: "c0ffee", rounds: 3, blockSize: 64 } });
    await service.control("POST", "panel/seed", { replies: { "POST /api/v1/user/notice/9": { body: profile } } });
    const { context, page } = await open("desktop");
    const body = { text: "ü".repeat(100) };
    expect(await panelRequest(page, "/api/v1/user/notice/9", { method: "POST", body })).toEqual({ value: profile });
    const [post] = await journalOf("/m/a7/notice/9/read");
    expect([post.signature, post.plainBody]).toEqual(["ok", JSON.stringify(body)]);
    await context.close();
  });
});
