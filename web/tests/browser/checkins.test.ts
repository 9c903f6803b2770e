import { mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { LocalKeys } from "@/lib/stored-keys";
import { startFakeService, type FakeService } from "../support/fake-service";
import { pageCoreScript } from "../support/page-core";
import { startExportServer, type ExportServer } from "./export-server";
import { launchChromium, useFakeService } from "./support/chromium";
import { installPageClock, type PageClock } from "./support/page-clock";
import { waitFor } from "./support/signed-in";

const exportRoot = fileURLToPath(new URL("../../out", import.meta.url));
const shots = fileURLToPath(new URL("../../test-results/checkins", import.meta.url));
const MIB = 1_048_576;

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
  await service.control("POST", "middleware/config", { commerceAvailable: true });
  await service.control("POST", "commerce-checkins/clock", { business_day: "2025-03-12", timezone: "Asia/Shanghai" });
});

interface Opened {
  context: BrowserContext;
  page: Page;
  clock: PageClock;
  problems: string[];
}

/** The demo account signed in, with the page clock starting now (the gateway checks request times). */
async function open(width: number): Promise<Opened> {
  const session = await service.control("POST", "panel/session", {});
  const context = await browser.newContext({ viewport: { width, height: 820 }, locale: "en-US", reducedMotion: "reduce" });
  await context.route(/^(?!http:\/\/127\.0\.0\.1:)/, (route) => route.abort());
  await useFakeService(context, service);
  const values: [string, string][] = [
    [LocalKeys.locale, "en-US"],
    [LocalKeys.authData, session.auth_data],
    [LocalKeys.token, session.token],
    [LocalKeys.authStorage, JSON.stringify({ state: { isAuthenticated: true }, version: 0 })],
  ];
  await context.addInitScript((pairs) => {
    if (sessionStorage.getItem("__seeded")) return;
    sessionStorage.setItem("__seeded", "1");
    for (const [k, v] of pairs) localStorage.setItem(k, v);
  }, values);
  await context.addInitScript(pageCoreScript({ nodes: [] }));
  const page = await context.newPage();
  const problems: string[] = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  const clock = await installPageClock(page, Date.now());
  return { context, page, clock, problems };
}


/** The commerce requests the fake saw, as "METHOD /path?query" below the commerce prefix. */
async function commerceCalls(): Promise<string[]> {
  const journal: { method: string; target: string; path: string }[] = await service.journal();
  return journal.filter((e) => e.method !== "OPTIONS" && e.path.startsWith("/_proxy/commerce/")).map((e) => `${e.method} ${e.target.slice("/_proxy/commerce".length)}`);
}
const statusLoads = async () => (await commerceCalls()).filter((c) => c === "GET /status?client=app").length;

async function setVisibility(page: Page, state: "visible" | "hidden") {
  await page.evaluate((s) => {
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => s });
    Object.defineProperty(document, "hidden", { configurable: true, get: () => s === "hidden" });
    document.dispatchEvent(new Event("visibilitychange"));
  }, state);
}

/** Every toast shown so far, also those already dismissed (a toast stays about 4 s). */
async function recordToasts(page: Page) {
  await page.evaluate(() => {
    const seen: Element[] = [];
    (window as unknown as { __toasts: Element[] }).__toasts = seen;
    new MutationObserver(() => {
      for (const t of document.querySelectorAll("[data-sonner-toast]")) if (!seen.includes(t)) seen.push(t);
    }).observe(document.body, { childList: true, subtree: true });
  });
}
const toasts = (page: Page) =>
  page.evaluate(() => {
    const seen = (window as unknown as { __toasts?: Element[] }).__toasts;
    return (seen ?? [...document.querySelectorAll("[data-sonner-toast]")]).map((t) => t.textContent ?? "");
  });
const card = (page: Page) => page.getByTestId("checkin-card");

describe.each([375, 1280])("the check-in card at %i px", (width) => {
  it("claims today's check-in once, on the service's business day", async () => {
    const { context, page, clock, problems } = await open(width);
    await page.goto(server.origin + "/dashboard/more/");
    await waitFor(clock, async () => (await page.getByTestId("checkin-action").count()) === 1);
    expect(await page.getByTestId("checkin-status").textContent()).toBe("Today’s check-in reward is 100 MiB");
    expect(await card(page).textContent()).toContain("The reward reduces your data usage for this cycle, down to zero");
    // 2025-03-12 is a Wednesday: the strip runs Monday 10 to Sunday 16, and read March once.
    const days = page.locator('[data-testid="checkin-week"] li');
    expect(await days.evaluateAll((els) => els.map((e) => e.getAttribute("data-day")))).toEqual(["2025-03-10", "2025-03-11", "2025-03-12", "2025-03-13", "2025-03-14", "2025-03-15", "2025-03-16"]);
    expect(await days.nth(2).getAttribute("aria-current")).toBe("date");
    expect(await days.nth(0).getAttribute("aria-label")).toBe("Monday, March 10, 2025");
    expect(await page.locator(".more-grid > *").first().getAttribute("data-testid")).toBe("checkin-card");
    await page.screenshot({ path: `${shots}/card-offer-${width}.png`, fullPage: true });

    await page.getByTestId("checkin-action").click();
    await waitFor(clock, async () => (await toasts(page)).some((t) => t.includes("Reward delivered · 100 MiB")));
    await waitFor(clock, async () => (await page.getByTestId("checkin-action").count()) === 0);
    expect(await page.getByTestId("checkin-status").textContent()).toBe("Reward delivered · 100 MiB");
    expect(await page.getByTestId("checkin-next").textContent()).toMatch(/^Next check-in · Mar 13, 2025, 12:00\sAM$/);
    expect(await page.evaluate(() => document.activeElement?.getAttribute("data-testid"))).toBe("checkin-history-link");
    expect(await days.nth(2).getAttribute("aria-label")).toBe("Wednesday, March 12, 2025 · Checked in");
    expect(await page.locator('[data-illustration="checkins"]').getAttribute("data-checkin-state")).toBe("complete");
    await page.screenshot({ path: `${shots}/card-granted-${width}.png`, fullPage: true });

    // The profile page carries the same card, and shows the claim without offering it again.
    await page.goto(server.origin + "/dashboard/profile/");
    await waitFor(clock, async () => (await page.getByTestId("checkin-status").count()) === 1);
    expect(await page.getByTestId("checkin-status").textContent()).toBe("Reward delivered · 100 MiB");
    expect(await page.getByTestId("checkin-action").count()).toBe(0);
    await page.screenshot({ path: `${shots}/profile-card-${width}.png`, fullPage: true });

    const posts = (await commerceCalls()).filter((c) => c.startsWith("POST "));
    expect(posts).toEqual(["POST /checkins?client=app&expected_business_day=2025-03-12"]);
    expect(problems).toEqual([]);
    await context.close();
  });
});

describe("following the check-in", () => {
  it("a pending claim is followed every 8 s while visible, not while hidden, and its grant is told once", async () => {
    await service.control("POST", "commerce-checkins/settings", { claim_status: "pending" });
    const { context, page, clock, problems } = await open(1280);
    await page.goto(server.origin + "/dashboard/more/");
    await waitFor(clock, async () => (await page.getByTestId("checkin-action").count()) === 1);
    await recordToasts(page);
    const loads = async () => Number(await card(page).getAttribute("data-loads"));
    const loadedBefore = await loads();
    await page.getByTestId("checkin-action").click();
    await waitFor(clock, async () => (await page.getByTestId("checkin-status").textContent()) === "Checked in · reward in progress");
    await waitFor(clock, async () => (await toasts(page)).some((t) => t.includes("Checked in · reward in progress")));
    expect(await page.locator('[data-illustration="checkins"]').getAttribute("data-checkin-state")).toBe("pending");

    // The status is read again right after the check-in; the follow timer starts from that reply.
    await waitFor(clock, async () => {
      const calls = await commerceCalls();
      return calls.slice(calls.findIndex((c) => c.startsWith("POST "))).includes("GET /status?client=app");
    });
    await waitFor(clock, async () => (await loads()) > loadedBefore);
    const before = await statusLoads();
    for (let round = 1; round <= 2; round++) {
      const done = await loads();
      await clock.advance(7_900);
      expect(await statusLoads()).toBe(before + round - 1);
      await clock.advance(100);
      await waitFor(clock, async () => (await loads()) === done + 1, 20, 50);
      expect(await statusLoads()).toBe(before + round);
    }

    await setVisibility(page, "hidden");
    await clock.ticks(8_000, 3);
    expect(await statusLoads()).toBe(before + 2);

    const [claim] = await service.control("GET", "commerce-checkins/claims");
    await service.control("POST", "commerce-checkins/claim", { id: claim.id, status: "granted" });
    // Shown again, the card loads at once and tells the outcome.
    await setVisibility(page, "visible");
    await waitFor(clock, async () => (await page.getByTestId("checkin-status").textContent()) === "Reward delivered · 100 MiB");
    const settled = await statusLoads();
    await clock.ticks(8_000, 3);
    expect(await statusLoads()).toBe(settled);
    expect((await toasts(page)).filter((t) => t.includes("Reward delivered · 100 MiB"))).toHaveLength(1);
    expect(problems).toEqual([]);
    await context.close();
  });

  it("loads again just after the next eligible time and offers the new day", async () => {
    const { context, page, clock, problems } = await open(1280);
    await service.control("POST", "commerce-checkins/claims", { claims: [{ business_day: "2025-03-12", status: "recorded" }] });
    const now = await page.evaluate(() => Date.now());
    await service.control("POST", "commerce-checkins/settings", { next_eligible_at: new Date(now + 30_000).toISOString() });
    await page.goto(server.origin + "/dashboard/more/");
    await waitFor(clock, async () => (await page.getByTestId("checkin-status").count()) === 1);
    expect(await page.getByTestId("checkin-status").textContent()).toBe("Checked in");
    const before = await statusLoads();
    await clock.advance(20_000);
    expect(await statusLoads()).toBe(before);

    // The service's day turns; the card finds out by itself once the time has come.
    await service.control("POST", "commerce-checkins/clock", { business_day: "2025-03-13" });
    await service.control("POST", "commerce-checkins/settings", { next_eligible_at: null });
    await clock.advance(12_000);
    await waitFor(clock, async () => (await page.getByTestId("checkin-action").count()) === 1);
    expect(await statusLoads()).toBe(before + 1);
    expect(await page.getByTestId("checkin-status").textContent()).toBe("Today’s check-in reward is 100 MiB");
    // Yesterday's check-in is now a checked day of the week.
    await waitFor(clock, async () => (await page.locator('[data-day="2025-03-12"][data-checked]').count()) === 1);
    expect(problems).toEqual([]);
    await context.close();
  });

  it("a lost check-in reply is never sent again: Retry reloads the status, which shows the claim", async () => {
    await service.control("POST", "commerce-checkins/settings", { drop_replies: 1 });
    const { context, page, clock, problems } = await open(375);
    await page.goto(server.origin + "/dashboard/profile/");
    await waitFor(clock, async () => (await page.getByTestId("checkin-action").count()) === 1);
    await page.getByTestId("checkin-action").click();
    await waitFor(clock, async () => (await page.getByTestId("checkin-failed").count()) === 1);
    expect(await page.getByTestId("checkin-failed").textContent()).toBe("Could not confirm your check-in. Retry to check its status");
    expect(await page.getByTestId("checkin-retry").textContent()).toBe("Retry");
    await page.getByTestId("checkin-retry").click();
    await waitFor(clock, async () => (await page.getByTestId("checkin-status").textContent()) === "Reward delivered · 100 MiB");
    expect(await page.getByTestId("checkin-failed").count()).toBe(0);
    expect((await commerceCalls()).filter((c) => c.startsWith("POST "))).toHaveLength(1);
    expect(problems).toEqual([]);
    await context.close();
  });

  it("not offered today: a history shortcut on the more page, nothing on the profile", async () => {
    await service.control("POST", "commerce-checkins/settings", { visible: false });
    const { context, page, clock } = await open(1280);
    await page.goto(server.origin + "/dashboard/more/");
    await waitFor(clock, async () => (await page.locator(".more-grid .kit-shortcut-label").first().textContent()) === "Check-in history");
    expect(await page.getByTestId("checkin-card").count()).toBe(0);
    await page.goto(server.origin + "/dashboard/profile/");
    await page.getByTestId("profile-identity").waitFor();
    await waitFor(clock, async () => (await statusLoads()) >= 2);
    await clock.advance(500);
    expect(await page.getByTestId("checkin-card").count()).toBe(0);
    expect(await page.getByText("Check-in history").count()).toBe(0);
    await context.close();
  });
});

describe("what the card reads", () => {
  it.each([
    ["2025-03-10", null, []], // a Monday: no earlier day of the week
    ["2025-03-02", null, ["GET /checkins?month=2025-02", "GET /checkins?month=2025-03"]], // a Sunday across months
    ["2025-03-12", null, ["GET /checkins?month=2025-03"]],
    ["2025-03-12", ["2025-03-10"], []], // the status lists the week itself
  ])("on %s (week_days %j) the strip reads %j", async (day, weekDays, reads) => {
    await service.control("POST", "commerce-checkins/clock", { business_day: day });
    await service.control("POST", "commerce-checkins/settings", { week_days: weekDays });
    const { context, page, clock } = await open(1280);
    await page.goto(server.origin + "/dashboard/more/");
    await waitFor(clock, async () => (await page.getByTestId("checkin-week").count()) === 1);
    await clock.advance(500);
    expect((await commerceCalls()).filter((c) => c.startsWith("GET /checkins")).sort()).toEqual(reads);
    if (weekDays) expect(await page.locator('[data-day="2025-03-10"][data-checked]').count()).toBe(1);
    await context.close();
  });

  it("failed loads show their line and Retry, on the card and on the history page", async () => {
    await service.control("POST", "fail", { path: "/_proxy/commerce/status", status: 500, body: "{}", contentType: "application/json", times: 1 });
    await service.control("POST", "fail", { path: "/_proxy/commerce/checkins", method: "GET", status: 502, body: "{}", contentType: "application/json", times: 1 });
    const { context, page, clock, problems } = await open(1280);
    await page.goto(server.origin + "/dashboard/profile/");
    await waitFor(clock, async () => (await page.getByTestId("checkin-unavailable").count()) === 1);
    expect(await page.getByTestId("checkin-unavailable").textContent()).toBe("Check-in data could not be loaded");
    expect(await page.getByTestId("checkin-action").count()).toBe(0);
    await page.getByTestId("checkin-retry").click();
    await waitFor(clock, async () => (await page.getByTestId("checkin-action").count()) === 1);

    await service.control("POST", "fail", { path: "/_proxy/commerce/checkins", method: "GET", status: 502, body: "{}", contentType: "application/json", times: 1 });
    await page.goto(server.origin + "/dashboard/more/checkins/");
    await waitFor(clock, async () => (await page.getByTestId("checkins-failed").count()) === 1);
    expect(await page.locator('[data-figure="count"] dd').textContent()).toBe("—");
    await page.getByTestId("checkins-failed").getByRole("button", { name: "Retry" }).click();
    await waitFor(clock, async () => (await page.getByTestId("checkins-empty").count()) === 1);
    expect(await page.getByTestId("checkins-failed").count()).toBe(0);
    expect(await page.locator('[data-figure="count"] dd').textContent()).toBe("0");
    expect(problems).toEqual([]);
    await context.close();
  });

  it("speaks the user's language: the zh-CN offer", async () => {
    const { context, page, clock } = await open(375);
    await page.goto(server.origin + "/dashboard/more/");
    await page.evaluate((key) => localStorage.setItem(key, "zh-CN"), LocalKeys.locale);
    await page.reload();
    await waitFor(clock, async () => (await page.getByTestId("checkin-status").count()) === 1);
    expect(await page.getByTestId("checkin-status").textContent()).toBe("今日签到可获得 100 MiB");
    expect(await page.getByTestId("checkin-card").textContent()).toContain("奖励流量将抵扣本周期已用流量，抵扣后最低为 0");
    await context.close();
  });
});

describe.each([375, 1280])("the check-in history at %i px", (width) => {
  it("shows the month on the service's dates, pages its list, and answers the calendar's keys", async () => {
    const claims = Array.from({ length: 12 }, (_, i) => ({
      business_day: `2025-03-${String(i + 1).padStart(2, "0")}`,
      status: i === 11 ? "pending" : "granted",
      reward_bytes: 10 * MIB,
      granted_bytes: i === 11 ? 0 : 10 * MIB,
      source: i % 2 ? "web" : "app",
    }));
    await service.control("POST", "commerce-checkins/claims", { claims: [...claims, { business_day: "2025-02-20", granted_bytes: 5 * MIB, reward_bytes: 5 * MIB }] });
    const { context, page, clock, problems } = await open(width);
    await page.goto(server.origin + "/dashboard/more/checkins/");
    await waitFor(clock, async () => (await page.getByTestId("checkin-row").count()) === 5);
    expect(await page.getByTestId("checkins-timezone").textContent()).toBe("Asia/Shanghai");
    const figure = (id: string) => page.locator(`[data-figure="${id}"] dd`).textContent();
    expect([await figure("count"), await figure("streak"), await figure("delivered")]).toEqual(["12", "12", "110 MiB"]);
    expect(await page.getByTestId("checkins-month").textContent()).toBe("March 2025");
    expect(await page.getByTestId("pager-narrow").textContent()).toBe("1 / 3");
    expect(await page.getByTestId("checkin-row").first().textContent()).toContain("March 12, 2025");
    expect(await page.getByRole("button", { name: "Next month" }).isDisabled()).toBe(true);
    expect(await page.locator('button[data-day="2025-03-13"]').isDisabled()).toBe(true);
    expect(await page.locator('button[data-day="2025-03-05"]').getAttribute("aria-label")).toBe("Wednesday, March 5, 2025 · Checked in");
    await page.screenshot({ path: `${shots}/history-${width}.png`, fullPage: true });

    const focused = () => page.evaluate(() => document.activeElement?.getAttribute("data-day") ?? null);
    await page.locator('button[data-day="2025-03-12"]').focus();
    const keys: [string, string | null, string][] = [
      ["ArrowLeft", "2025-03-11", "March 2025"],
      ["ArrowUp", "2025-03-04", "March 2025"],
      ["Home", "2025-03-03", "March 2025"],
      ["PageUp", "2025-02-03", "February 2025"],
      ["Shift+PageUp", "2024-02-03", "February 2024"],
      ["Shift+PageDown", "2025-02-03", "February 2025"],
      ["End", "2025-02-09", "February 2025"],
      ["PageDown", "2025-03-09", "March 2025"],
      ["ArrowDown", "2025-03-12", "March 2025"], // the 16th is disabled: the business day is the last
      ["ArrowRight", "2025-03-12", "March 2025"],
    ];
    for (const [key, day, month] of keys) {
      await page.keyboard.press(key);
      await waitFor(clock, async () => (await focused()) === day, 20, 50);
      expect(await page.getByTestId("checkins-month").textContent(), key).toBe(month);
    }

    // Enter chooses the focused day; choosing it again, or "Entire month", clears the filter.
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("Enter");
    await waitFor(clock, async () => (await page.getByTestId("checkins-list-title").textContent()) === "March 11, 2025");
    expect(await page.getByTestId("checkin-row").count()).toBe(1);
    expect(await page.getByTestId("checkin-row").textContent()).toMatch(/9:00\sAM/);
    await page.keyboard.press(" ");
    await waitFor(clock, async () => (await page.getByTestId("checkins-list-title").textContent()) === "Entire month");
    await page.locator('button[data-day="2025-03-11"]').click();
    await page.getByTestId("checkins-all").click();
    await waitFor(clock, async () => (await page.getByTestId("checkin-row").count()) === 5);

    await page.getByRole("button", { name: "Next page" }).click();
    await waitFor(clock, async () => (await page.getByTestId("pager-narrow").textContent()) === "2 / 3");
    await page.getByRole("button", { name: "Next page" }).click();
    await waitFor(clock, async () => (await page.getByTestId("checkin-row").count()) === 2);

    // A day of the previous month, shown in the grid, switches the month and filters to it.
    await page.locator('button[data-day="2025-02-24"]').click();
    await waitFor(clock, async () => (await page.getByTestId("checkins-month").textContent()) === "February 2025");
    expect(await page.getByTestId("checkins-list-title").textContent()).toBe("February 24, 2025");
    await waitFor(clock, async () => (await page.getByTestId("checkins-empty").count()) === 1);
    expect(await page.getByTestId("checkins-empty").textContent()).toBe("No check-ins for this periodYour check-ins will appear here by date");
    await page.getByRole("button", { name: "Entire month" }).click();
    await waitFor(clock, async () => (await page.getByTestId("checkin-row").count()) === 1);
    expect([await figure("count"), await figure("delivered")]).toEqual(["1", "5 MiB"]);
    expect(problems).toEqual([]);
    await context.close();
  });
});
