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

describe.each([375, 1280])("nodes and connections at %i px", (width) => {
  it("tests the shown nodes with coloured latencies, and returns home only after the back end confirmed the choice", async () => {
    const auth = await signedInAccount();
    const { context, page, clock, core, problems } = await open({ width, auth, core: { nodes, latency: { "HK 01": 80, "JP Tokyo 02": 250, "US West 03": null, "SG 04": 400 } } });
    await page.goto(server.origin + "/dashboard/nodes/?from=connection");
    const rows = page.locator(".nodes-row");
    await waitFor(page, clock, async () => (await rows.count()) === 4);
    // The search narrows "test all" to what is shown.
    await page.getByRole("searchbox", { name: en.dashboard.nodes.searchPlaceholder }).fill("  T ");
    await waitFor(page, clock, async () => (await rows.count()) === 2);
    const testAll = page.getByRole("button", { name: en.dashboard.nodes.testAllLatency });
    await waitFor(page, clock, async () => !(await testAll.isDisabled()));
    await testAll.click();
    await waitFor(page, clock, async () => (await page.locator(".nodes-row .conn-latency").count()) === 2);
    expect((await core()).args["latency-batch"]).toEqual([{ id: expect.any(String), nodes: ["JP Tokyo 02", "US West 03"] }]);
    expect(await page.locator('[data-node="JP Tokyo 02"] .conn-latency').getAttribute("class")).toContain("conn-latency--fair");
    expect(await page.locator('[data-node="US West 03"] .conn-latency').textContent()).toBe(en.dashboard.nodes.timeout);
    await page.getByRole("searchbox").fill("");
    await page.locator('[data-node="HK 01"]').getByTestId("latency-chip").click();
    await waitFor(page, clock, async () => (await page.locator('[data-node="HK 01"] .conn-latency').count()) === 1);
    expect(await page.locator('[data-node="HK 01"] .conn-latency').getAttribute("class")).toContain("conn-latency--good");
    await page.screenshot({ path: `${shots}/nodes-${width}.png`, fullPage: true });

    // The choice waits for the back end; the page stays until it answered.
    await page.evaluate(() => (window as any).__PAGE_CORE__.hold("select"));
    await page.locator('[data-node="SG 04"] .nodes-choose').click();
    await clock.ticks(100, 5);
    expect(new URL(page.url()).pathname).toBe("/dashboard/nodes/");
    await page.evaluate(() => (window as any).__PAGE_CORE__.release("select"));
    await waitFor(page, clock, async () => new URL(page.url()).pathname === "/dashboard/");
    await expect.poll(() => page.locator("[data-sonner-toast]").first().textContent()).toContain("Selected node: SG 04");
    expect(problems).toEqual([]);
    await context.close();
  });

  it("a refused choice leaves the old node and the page, with no success toast", async () => {
    const auth = await signedInAccount();
    const { context, page, clock } = await open({ width, auth, core: { nodes, selectAnswers: "HK 01" } });
    await page.goto(server.origin + "/dashboard/nodes/?from=connection");
    await waitFor(page, clock, async () => (await page.locator(".nodes-row").count()) === 4);
    await waitFor(page, clock, async () => !(await page.locator('[data-node="SG 04"] .nodes-choose').isDisabled()));
    await page.locator('[data-node="SG 04"] .nodes-choose').click();
    await clock.ticks(100, 10);
    expect(new URL(page.url()).pathname).toBe("/dashboard/nodes/");
    expect(await page.locator("[data-sonner-toast]").filter({ hasText: "Selected node" }).count()).toBe(0);
    await context.close();
  });

  it("pages 81 connections, closes one at once, and keeps one load at a time that resumes after a pause", async () => {
    const auth = await signedInAccount();
    const { context, page, clock, core, problems } = await open({ width, auth, core: { nodes, connections: 81 } });
    await page.goto(server.origin + "/dashboard/");
    const button = page.locator(".conn-button").first();
    await waitFor(page, clock, async () => (await core()).ops.includes("prepare") && !(await button.isDisabled()));
    await button.click();
    await waitFor(page, clock, async () => (await button.getAttribute("data-phase")) === "connected");
    await page.goto(server.origin + "/dashboard/connections/");
    // A fresh document: connect again from the restored status.
    await waitFor(page, clock, async () => (await page.getByTestId("connections-page").count()) === 1);
    await page.evaluate(() => (window as any).__PAGE_CORE__.state.phase === "connected");
    const total = page.getByTestId("connections-total");
    if ((await total.count()) === 0) {
      const connect = page.locator(".conn-button").first();
      await waitFor(page, clock, async () => !(await connect.isDisabled()));
      await connect.click();
    }
    await waitFor(page, clock, async () => (await total.count()) === 1 && (await page.locator(".cx-row").count()) > 0);
    expect(await total.textContent()).toBe("81 " + ct.connections);
    if (width >= 768) await page.getByRole("button", { name: "3", exact: true }).click();
    else {
      await page.getByRole("button", { name: ct.nextPage }).click();
      await page.getByRole("button", { name: ct.nextPage }).click();
    }
    await expect.poll(() => page.locator(".kit-pager-summary").textContent()).toBe("Total 81, showing 81–81");
    expect(await page.locator(".cx-row").count()).toBe(1);
    await page.screenshot({ path: `${shots}/connections-${width}.png`, fullPage: true });

    // UDP from page 3 shows page 1 of the UDP connections.
    await page.getByRole("radio", { name: "UDP" }).click();
    await expect.poll(() => page.locator(".cx-row").count()).toBe(21);
    expect(await page.locator(".kit-pager").count()).toBe(0);
    await page.getByRole("radio", { name: ct.all }).click();

    // Closing lowers the total before the reload answers.
    await page.evaluate(() => (window as any).__PAGE_CORE__.hold("connections"));
    await page.locator(".cx-close").first().click();
    await expect.poll(() => total.textContent()).toBe("80 " + ct.connections);
    await page.evaluate(() => (window as any).__PAGE_CORE__.release("connections"));

    // The chain: never two loads at once; a pause stops it and a resume loads at once.
    await clock.ticks(500, 12);
    const loads = async () => (await core()).ops.filter((o) => o === "connections").length;
    const before = await loads();
    await clock.ticks(500, 12);
    const running = await loads();
    expect(running - before).toBeGreaterThanOrEqual(2);
    expect(running - before).toBeLessThanOrEqual(5);
    await page.getByRole("button", { name: ct.pause }).click();
    await clock.ticks(500, 4);
    const paused = await loads();
    await clock.ticks(500, 12);
    expect(await loads()).toBe(paused);
    expect(await total.textContent()).toContain(ct.paused);
    await page.getByRole("button", { name: ct.resume }).click();
    await clock.advance(10);
    expect(await loads()).toBe(paused + 1);
    expect((await core()).maxInFlight).toBe(1);
    expect(problems).toEqual([]);
    await context.close();
  });
});

describe("reminders and notices", () => {
  it("reload after 60 s and at once on the refresh event; an unread notice shows the dot", async () => {
    const auth = await signedInAccount({
      orders: [{ trade_no: "T100", status: 0, created_at: now - 60 }],
      usedPercent: 95,
      notices: [{ id: 7, title: "Maintenance tonight", content: "Nodes restart at 02:00.", show: 1, created_at: now - 3600 }],
    });
    for (const width of [1280, 375]) {
      const { context, page, clock, problems } = await open({ width, auth, core: { nodes } });
      await service.control("DELETE", "journal");
      await page.goto(server.origin + "/dashboard/");
      const orderLoads = async () => (await service.journal()).filter((e: any) => e.path === "/user/order/fetch").length;
      await waitFor(page, clock, async () => (await orderLoads()) === 1);
      if (width >= 768) {
        // The stack shows its first card after 900 ms.
        await clock.ticks(300, 4);
        await waitFor(page, clock, async () => (await page.locator(".reminder-stack [data-reminder]").count()) >= 1);
        await page.getByRole("button", { name: en.dashboard.actions.notifications }).waitFor();
        expect(await page.getByTestId("notice-dot").count()).toBe(1);
      } else {
        await waitFor(page, clock, async () => (await page.getByTestId("reminder-carousel").count()) === 1);
        expect(await page.locator(".reminder-slide").count()).toBe(2);
        expect(await page.locator(".reminder-slide").first().getAttribute("aria-label")).toBe("1 / 2: 1 unpaid order");
        await waitFor(page, clock, async () => (await page.getByTestId("more-dot").count()) === 1);
      }
      await page.screenshot({ path: `${shots}/reminders-${width}.png` });
      // The 60 s timer loads again by itself.
      const first = await orderLoads();
      await clock.ticks(10_000, 6);
      await waitFor(page, clock, async () => (await orderLoads()) > first);
      // The refresh event loads at once, and a plain request within 2.5 s of it does nothing.
      const beforeEvent = await orderLoads();
      await page.evaluate(() => window.dispatchEvent(new Event("quorvel:account-reminders-refresh")));
      await waitFor(page, clock, async () => (await orderLoads()) > beforeEvent, 10);
      const afterEvent = await orderLoads();
      await page.evaluate(() => window.dispatchEvent(new Event("focus")));
      await clock.advance(100);
      expect(await orderLoads()).toBe(afterEvent);
      if (width >= 768) {
        // Reading the notice clears the dot.
        await page.getByRole("button", { name: en.dashboard.actions.notifications }).click();
        await page.getByRole("menuitem", { name: /Maintenance tonight/ }).click();
        await page.getByRole("dialog").waitFor();
        expect(await page.getByTestId("notice-dot").count()).toBe(0);
      }
      expect(problems).toEqual([]);
      await context.close();
    }
  });
});

const dashboardPages = ["/dashboard/", "/dashboard/nodes/", "/dashboard/connections/", "/dashboard/plan/", "/dashboard/tickets/", "/dashboard/profile/", "/dashboard/settings/", "/dashboard/more/", "/dashboard/usage/"];

describe("layout of every dashboard page", () => {
  it.each([375, 1280])("at %i px: no sideways overflow; side bar or bottom navigation as the width says", async (width) => {
    const auth = await signedInAccount();
    const { context, page, clock, problems } = await open({ width, auth, core: { nodes } });
    for (const path of dashboardPages) {
      await page.goto(server.origin + path);
      await waitFor(page, clock, async () => (await page.locator(".dash-page > *").count()) > 0 && (await page.getByTestId("home-waiting").count()) === 0);
      await clock.ticks(200, 3);
      const look = await page.evaluate(() => {
        const scroller = document.querySelector(".dash-scroll") as HTMLElement;
        const bottom = document.querySelector('[data-testid="bottom-nav"]')?.getBoundingClientRect() ?? null;
        scroller.scrollTop = scroller.scrollHeight;
        const page = document.querySelector(".dash-page") as HTMLElement;
        const items = [...page.querySelectorAll("button, a, p, h1, h2, li")].filter((e) => (e as HTMLElement).offsetParent !== null && !e.closest(".home-sheet, .conn-map, .home-panel"));
        const last = items.at(-1)?.getBoundingClientRect() ?? null;
        return {
          overflow: document.documentElement.scrollWidth > window.innerWidth || scroller.scrollWidth > scroller.clientWidth,
          side: document.querySelector('[data-testid="side-bar"]') !== null,
          bottom: bottom && { top: bottom.top, visible: bottom.height > 0 && bottom.bottom <= window.innerHeight },
          lastBottom: last ? last.bottom : null,
        };
      });
      expect(look.overflow, path).toBe(false);
      if (width < 768) {
        expect(look.side, path).toBe(false);
        expect(look.bottom?.visible, path).toBe(true);
        if (look.lastBottom !== null && path !== "/dashboard/") expect(look.lastBottom, path).toBeLessThanOrEqual(look.bottom!.top);
      } else {
        expect(look.side, path).toBe(true);
        expect(look.bottom, path).toBeNull();
      }
      const name = path.replace(/^\/dashboard\/?/, "").replace(/\/$/, "") || "home";
      await page.screenshot({ path: `${shots}/page-${name}-${width}.png` });
    }
    expect(problems).toEqual([]);
    await context.close();
  });

  it("shows no raw catalogue key in zh-CN", async () => {
    const auth = await signedInAccount({ orders: [{ trade_no: "T1", status: 0, created_at: now }] });
    for (const width of [375, 1280]) {
      const { context, page, clock } = await open({ width, auth, core: { nodes }, locale: "zh-CN", layout: "advanced" });
      for (const path of ["/dashboard/", "/dashboard/nodes/", "/dashboard/connections/"]) {
        await page.goto(server.origin + path);
        await waitFor(page, clock, async () => (await page.locator(".dash-page > *").count()) > 0 && (await page.getByTestId("home-waiting").count()) === 0);
        await clock.ticks(500, 4);
        const text = await page.evaluate(() => document.body.innerText);
        expect(text, path).not.toMatch(/\b(dashboard|common|auth)\.[a-zA-Z]+/);
        expect(text, path).not.toMatch(/\b[a-z]+[A-Z][a-zA-Z]+\b/);
        const name = path.replace(/^\/dashboard\/?/, "").replace(/\/$/, "") || "home";
        await page.screenshot({ path: `${shots}/zh-CN-${name}-${width}.png` });
      }
      await context.close();
    }
  });
});

describe("wide reminder stack and the close-all confirmation", () => {
  it("adds cards every 6.5 s but waits under a dialog; Escape dismisses the front card", async () => {
    const auth = await signedInAccount({ orders: [{ trade_no: "T9", status: 0, created_at: now }], tickets: [{ id: 4, status: 0, subject: "Cannot connect", created_at: now }], usedPercent: 100 });
    const { context, page, clock } = await open({ width: 1280, auth, core: { nodes } });
    await page.goto(server.origin + "/dashboard/plan/");
    const cards = page.locator(".reminder-stack [data-reminder]");
    await waitFor(page, clock, async () => (await cards.count()) === 1);
    await page.evaluate(() => {
      const d = document.createElement("div");
      d.id = "blocker";
      d.setAttribute("role", "dialog");
      d.setAttribute("aria-modal", "true");
      document.body.append(d);
    });
    await clock.ticks(1000, 10);
    expect(await cards.count()).toBe(1);
    await page.evaluate(() => document.getElementById("blocker")!.remove());
    await clock.ticks(500, 14);
    expect(await cards.count()).toBe(2);
    await clock.ticks(500, 14);
    expect(await cards.count()).toBe(3);
    // Newest in front; the traffic card at 100 % is in the danger tone.
    expect(await page.locator('.reminder-stack [data-tone="danger"]').count()).toBe(1);
    await page.screenshot({ path: `${shots}/reminder-stack-1280.png` });
    const front = await cards.first().getAttribute("data-reminder");
    await cards.first().locator(".reminder-main").focus();
    await page.keyboard.press("Escape");
    await expect.poll(() => cards.count()).toBe(2);
    expect(await page.locator(`[data-reminder="${front}"]`).count()).toBe(0);
    await context.close();
  });

  it("notes the 2,000 cut and closes every connection behind its confirmation", async () => {
    const auth = await signedInAccount();
    const { context, page, clock, core } = await open({ width: 1280, auth, core: { nodes, connections: 2001 } });
    await page.goto(server.origin + "/dashboard/connections/");
    const connect = page.locator(".conn-button").first();
    await waitFor(page, clock, async () => (await core()).ops.includes("prepare") && !(await connect.isDisabled()));
    await connect.click();
    const total = page.getByTestId("connections-total");
    await waitFor(page, clock, async () => (await total.count()) === 1 && (await page.locator(".cx-row").count()) > 0);
    expect(await page.getByText(ct.limited).count()).toBe(1);
    await page.getByRole("button", { name: ct.closeAll }).click();
    const dialog = page.getByRole("dialog", { name: ct.closeAll });
    await dialog.waitFor();
    expect(await dialog.textContent()).toContain(ct.confirmCloseAll);
    await dialog.getByRole("button", { name: ct.closeAll }).click();
    await dialog.waitFor({ state: "detached" });
    await expect.poll(() => page.locator("[data-sonner-toast]").first().textContent()).toContain(ct.closed);
    expect((await core()).args["close-connection"]).toEqual([{ id: "all" }]);
    await waitFor(page, clock, async () => (await page.getByTestId("connections-empty").count()) === 1);
    expect(await total.textContent()).toBe("0 " + ct.connections);
    await context.close();
  });
});
