import { mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { ConnectionTexts } from "@/lib/i18n/connection-texts";
import { AppTexts } from "@/lib/i18n/app-texts";
import { LocalKeys } from "@/lib/stored-keys";
import { startFakeService, type FakeService } from "../support/fake-service";
import { pageCoreScript, type PageCoreConfig, type PageCoreControl } from "../support/page-core";
import { startExportServer, type ExportServer } from "./export-server";
import { launchChromium, useFakeService } from "./support/chromium";
import { installPageClock, type PageClock } from "./support/page-clock";

const exportRoot = fileURLToPath(new URL("../../out", import.meta.url));
const shots = fileURLToPath(new URL("../../test-results/dashboard", import.meta.url));
const en = AppTexts["en-US"];
const ct = ConnectionTexts["en-US"];

let server: ExportServer;
let browser: Browser;
let service: FakeService;

beforeAll(async () => {
  [server, service, browser] = await Promise.all([startExportServer(exportRoot), startFakeService(), launchChromium()]);
  mkdirSync(shots, { recursive: true });
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
  await service?.stop();
});

beforeEach(async () => {
  await service.control("POST", "reset");
});

const nodes = [
  { name: "HK 01", kind: "vless" },
  { name: "JP Tokyo 02", kind: "trojan" },
  { name: "US West 03", kind: "ss" },
  { name: "SG 04", kind: "vmess" },
];

interface Opened {
  context: BrowserContext;
  page: Page;
  clock: PageClock;
  problems: string[];
  core: () => Promise<PageCoreControl>;
}

const now = Math.floor(Date.now() / 1000);

/** Seeds the panel's lists for a signed-in account; gives the session's `auth_data`. */
async function signedInAccount(seed: { orders?: unknown[]; tickets?: unknown[]; notices?: unknown[]; usedPercent?: number } = {}): Promise<string> {
  const session = await service.control("POST", "panel/session", {});
  const total = 100 * 1024 ** 3;
  const used = ((seed.usedPercent ?? 10) / 100) * total;
  const replies: Record<string, unknown> = {
    "GET /user/order/fetch": { session: true, body: { data: seed.orders ?? [] } },
    "GET /user/ticket/fetch": { session: true, body: { data: seed.tickets ?? [] } },
    "GET /user/notice/fetch": { session: true, body: { data: seed.notices ?? [] } },
    "GET /user/getSubscribe": {
      session: true,
      body: { data: { plan_id: 1, token: "t", expired_at: now + 30 * 86400, u: used / 2, d: used / 2, transfer_enable: total, subscribe_url: service.origin + "/api/subscribe?token=t", reset_day: 1, next_reset_at: null, plan: { name: "Loopback Monthly" } } },
    },
  };
  await service.control("POST", "panel/seed", { replies });
  return session.auth_data;
}

async function open(init: { width: number; auth?: string | null; core?: PageCoreConfig | null; locale?: string; layout?: "simple" | "advanced"; reducedMotion?: boolean }): Promise<Opened> {
  const context = await browser.newContext({ viewport: { width: init.width, height: 820 }, locale: "en-US", reducedMotion: init.reducedMotion === false ? "no-preference" : "reduce" });
  await context.route(/^(?!http:\/\/127\.0\.0\.1:)/, (route) => route.abort());
  await useFakeService(context, service);
  const values: [string, string][] = [[LocalKeys.locale, init.locale ?? "en-US"]];
  if (init.auth) values.push([LocalKeys.authData, init.auth], [LocalKeys.token, init.auth.replace(/^Bearer /, "")], [LocalKeys.authStorage, JSON.stringify({ state: { isAuthenticated: true }, version: 0 })]);
  if (init.layout) values.push([LocalKeys.connectionPreferences, JSON.stringify({ state: { layout: init.layout, tunEnabled: false, systemProxyEnabled: true }, version: 0 })]);
  await context.addInitScript((pairs) => {
    if (sessionStorage.getItem("__seeded")) return;
    sessionStorage.setItem("__seeded", "1");
    for (const [k, v] of pairs) localStorage.setItem(k, v);
  }, values);
  if (init.core !== null) await context.addInitScript(pageCoreScript(init.core ?? { nodes }));
  const page = await context.newPage();
  const problems: string[] = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  // The gateway checks signature times against its own clock: the page clock starts now.
  const clock = await installPageClock(page, Date.now());
  return { context, page, clock, problems, core: () => page.evaluate(() => (window as any).__PAGE_CORE__ as PageCoreControl) };
}

const panelCalls = async (path: string) => (await service.journal()).filter((e: any) => e.note?.panelPath === path || e.panelPath === path || String(e.target).startsWith(path)).length;

async function waitFor(page: Page, clock: PageClock, test: () => Promise<boolean>, steps = 60, everyMs = 100) {
  for (let i = 0; i < steps; i++) {
    if (await test()) return;
    await clock.advance(everyMs);
  }
  expect(await test()).toBe(true);
}

describe.each([375, 1280])("dashboard at %i px", (width) => {
  it("sends a signed-out user from /dashboard/ to /login/", async () => {
    const { context, page, clock } = await open({ width, core: null });
    await page.goto(server.origin + "/dashboard/");
    await waitFor(page, clock, async () => page.url().endsWith("/login/"));
    await context.close();
  });

  it("connects from the home page: connecting, then connected with the fake's rates", async () => {
    const auth = await signedInAccount();
    const { context, page, clock, core, problems } = await open({ width, auth, core: { nodes, upload: 2048, download: 3 * 1024 * 1024 } });
    await page.goto(server.origin + "/dashboard/");
    await waitFor(page, clock, async () => (await page.getByTestId("home-page").count()) === 1);
    // The profile is loaded at start; then Connect goes through "connecting".
    await waitFor(page, clock, async () => (await core()).ops.includes("prepare"));
    await page.evaluate(() => (window as any).__PAGE_CORE__.hold("network"));
    const button = page.locator(".conn-button").first();
    await waitFor(page, clock, async () => !(await button.isDisabled()));
    await button.click();
    await waitFor(page, clock, async () => (await button.getAttribute("data-phase")) === "connecting");
    await page.evaluate(() => (window as any).__PAGE_CORE__.release("network"));
    await waitFor(page, clock, async () => (await button.getAttribute("data-phase")) === "connected");
    await waitFor(page, clock, async () => (await page.getByTestId("rate-chips").count()) === 1 || width < 768);
    if (width < 768) await page.getByTestId("bottom-sheet").locator(".home-sheet-handle").click();
    const chips = page.getByTestId("rate-chips");
    await expect.poll(() => chips.locator('[data-rate="upload"] .home-rate-value').textContent()).toBe("2.0 KB/s");
    expect(await chips.locator('[data-rate="download"] .home-rate-value').textContent()).toBe("3.0 MB/s");
    expect(await page.getByTestId("status-banner").getAttribute("data-tone")).toBe("green");
    await page.screenshot({ path: `${shots}/home-simple-${width}.png` });
    expect(problems).toEqual([]);
    await context.close();
  });

  it("advanced layout: the diagnosis runs by itself at most twice, and the exit IP is masked until shown", async () => {
    const auth = await signedInAccount();
    const { context, page, clock, core } = await open({ width, auth, layout: "advanced", core: {
        nodes,
        diagnose: [
          { ip: "", services: [] },
          { ip: "", services: [] },
          {
            ip: "203.0.113.45",
            organization: "Loopback Transit",
            services: [
              { name: "google", status: "reachable", latency: 80 },
              { name: "github", status: "reachable", latency: 95 },
              { name: "youtube", status: "restricted", latency: 120 },
              { name: "openai", status: "reachable", latency: null },
            ],
          },
        ],
      } });
    await page.goto(server.origin + "/dashboard/");
    await waitFor(page, clock, async () => (await core()).ops.includes("prepare"));
    const connect = page.locator(".home-hero .conn-button");
    await waitFor(page, clock, async () => !(await connect.isDisabled()));
    await connect.click();
    await waitFor(page, clock, async () => (await connect.getAttribute("data-phase")) === "connected");
    await clock.ticks(500, 12);
    const runs = async () => (await core()).ops.filter((o) => o === "diagnose").length;
    expect(await runs()).toBe(2);
    await clock.ticks(1000, 5);
    expect(await runs()).toBe(2);
    expect(await page.getByTestId("exit-ip").textContent()).toBe(ct.unavailable);
    // A run by hand that finds the address shows it masked, and shown on request.
    await page.getByTestId("diagnosis-card").getByRole("button", { name: ct.diagnose }).click();
    await waitFor(page, clock, async () => (await page.getByTestId("exit-ip").textContent()) === "203.···.45");
    expect(await runs()).toBe(3);
    expect(await page.getByTestId("diagnosis-status").textContent()).toBe("3 of 4 services reachable");
    await page.getByRole("button", { name: ct.showIp }).click();
    expect(await page.getByTestId("exit-ip").textContent()).toBe("203.0.113.45");
    await page.screenshot({ path: `${shots}/home-advanced-${width}.png`, fullPage: true });
    await context.close();
  });
});
