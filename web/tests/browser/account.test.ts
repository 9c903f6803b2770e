import { mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startFakeService, type FakeService } from "../support/fake-service";
import { startExportServer, type ExportServer } from "./export-server";
import { launchChromium } from "./support/chromium";
import { openSignedIn as openShared, waitFor, type Family } from "./support/signed-in";
import type { PageClock } from "./support/page-clock";

const exportRoot = fileURLToPath(new URL("../../out", import.meta.url));
const shots = fileURLToPath(new URL("../../test-results/account", import.meta.url));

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

/** A signed-in profile of the demo account in the given family, at the given width. */
const openSignedIn = (family: Family, width: number, motion: "reduce" | "no-preference" = "reduce", storedEmail: string | null = "demo@quorvel.test") =>
  openShared(browser, service, family, width, undefined, { motion, storedEmail });

/**
 * Stops the page clock where it stands (it runs on with the wall clock after
 * installing): from here on only the test's advances move it, so a loaded
 * machine cannot fire a timer the test did not ask for.
 */
async function pauseClock(page: Page) {
  // The clock moves on while the call travels: aim a little ahead, and further when that was already passed.
  for (let ahead = 50; ; ahead *= 2) {
    try {
      return await page.clock.pauseAt((await page.evaluate(() => Date.now())) + ahead);
    } catch (error) {
      if (ahead > 5000 || !String(error).includes("to the past")) throw error;
    }
  }
}

const figure = (page: Page, id: string) => page.locator(`[data-figure="${id}"] dd`).textContent();

describe.each([375, 1280])("usage at %i px", (width) => {
  it("Xboard family: the fake's log newest first with the server multiplier, and the key figures", async () => {
    const { context, page, clock, problems } = await openSignedIn("xboard", width);
    await page.goto(server.origin + "/dashboard/usage/");
    await waitFor(clock, async () => (await page.getByTestId("usage-table").count()) === 1);
    const cells = await page.locator(".usage-table tbody tr").evaluateAll((rows) => rows.map((r) => [...r.querySelectorAll("td")].slice(1).map((c) => c.textContent)));
    expect(cells).toEqual([
      ["100.00 B", "101.00 B", "×1.5", "302.00 B"],
      ["2.00 KB", "1.00 KB", "×1", "3.00 KB"],
      ["1.00 MB", "3.00 MB", "×1", "4.00 MB"],
    ]);
    expect(await page.locator(".usage-table th").allTextContents()).toEqual(["Date", "Actual Upload", "Actual Download", "Server Multiplier", "Deducted Traffic"]);
    expect(await figure(page, "total")).toBe("100.00 GB");
    expect(await figure(page, "used")).toBe("5.00 KB");
    expect(await figure(page, "plan")).toBe("Loopback Monthly");
    expect(await figure(page, "devices")).toBe("1 / 3");
    expect(await page.getByTestId("usage-bar").getAttribute("data-tone")).toBe("normal");
    await page.screenshot({ path: `${shots}/usage-xboard-${width}.png`, fullPage: true });
    expect(problems).toEqual([]);
    await context.close();
  });

  it("PPanel: no log ('No data'), the subscription's figures", async () => {
    const { context, page, clock, problems } = await openSignedIn("ppanel", width);
    await page.goto(server.origin + "/dashboard/usage/");
    await waitFor(clock, async () => (await page.getByTestId("usage-empty").count()) === 1);
    expect(await page.getByTestId("usage-empty").textContent()).toBe("No data");
    expect(await page.getByTestId("usage-used").textContent()).toBe("5.00 KB");
    expect(await figure(page, "devices")).toBe("0 / 3");
    await page.screenshot({ path: `${shots}/usage-ppanel-${width}.png`, fullPage: true });
    expect(problems).toEqual([]);
    await context.close();
  });
});

describe("usage route", () => {
  it("is the 404 document when the deployment's theme hides usage details", async () => {
    await service.control("POST", "middleware/config", { theme: { brand_name: "Quorvel Loopback Demo", show_usage_details: false } });
    const { context, page, clock } = await openSignedIn("xboard", 1280);
    await page.goto(server.origin + "/dashboard/usage/");
    await waitFor(clock, async () => (await page.getByText("This page could not be found.").count()) === 1);
    expect(await page.getByTestId("usage-page").count()).toBe(0);
    expect(await page.getByTestId("side-bar").count()).toBe(0);
    await context.close();
  });

  it("without the server-rate column the shown upload and download add up to what was deducted", async () => {
    await service.control("POST", "middleware/config", { theme: { brand_name: "Quorvel Loopback Demo", show_server_rate: false } });
    const { context, page, clock } = await openSignedIn("xboard", 375);
    await page.goto(server.origin + "/dashboard/usage/");
    await waitFor(clock, async () => (await page.getByTestId("usage-table").count()) === 1);
    expect(await page.locator(".usage-table th").allTextContents()).toEqual(["Date", "Upload", "Download", "Deducted Traffic"]);
    const first = await page.locator(".usage-table tbody tr").first().locator("td").allTextContents();
    expect(first.slice(1)).toEqual(["150.00 B", "152.00 B", "302.00 B"]);
    await context.close();
  });

  it("a failed load shows the failure block, and Retry loads both again", async () => {
    await service.control("POST", "panel/seed", { replies: { "GET /user/stat/getTrafficLog": { session: true, status: 500, body: { message: "log store down" } } } });
    const { context, page, clock } = await openSignedIn("xboard", 375);
    await page.goto(server.origin + "/dashboard/usage/");
    await waitFor(clock, async () => (await page.getByTestId("usage-failed").count()) === 1);
    expect(await page.getByTestId("usage-failed").locator("h2").textContent()).toBe("Failed to load data");
    expect(await page.getByTestId("usage-main").count()).toBe(0);
    await service.control("POST", "panel/seed", { replies: { "GET /user/stat/getTrafficLog": { session: true, body: { data: [{ record_at: 1, u: 1, d: 1, server_rate: 1 }] } } } });
    await page.getByTestId("usage-failed").getByRole("button", { name: "Retry" }).click();
    await waitFor(clock, async () => (await page.getByTestId("usage-table").count()) === 1);
    await context.close();
  });
});

describe("usage over time", () => {
  it("the reset countdown follows the clock every 60 s and on focus, while the data loads once and again on Retry", async () => {
    const now = Math.floor(Date.now() / 1000);
    // Half a minute off every minute boundary, so that loading and stepping never cross one unseen.
    const subscription = { plan_id: 1, token: "t", expired_at: now + 30 * 86400, u: 1024, d: 4096, transfer_enable: 107374182400, plan: { id: 1, name: "Loopback Monthly" }, subscribe_url: "", reset_day: 1, next_reset_at: now + 90 * 60 + 30, device_limit: 3, alive_ip: 1 };
    await service.control("POST", "panel/seed", { replies: { "GET /user/getSubscribe": { session: true, body: { data: subscription } } } });
    const { context, page, clock, problems } = await openSignedIn("xboard", 1280);
    await page.goto(server.origin + "/dashboard/usage/");
    await pauseClock(page);
    const reset = page.getByTestId("usage-reset");
    await waitFor(clock, async () => (await reset.count()) === 1 && (await page.getByTestId("usage-table").count()) === 1);
    expect(await reset.textContent()).toBe("Next traffic reset: 1h 31m");
    await clock.advance(30_000);
    expect(await reset.textContent()).toBe("Next traffic reset: 1h 31m");
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await waitFor(clock, async () => (await reset.textContent()) === "Next traffic reset: 1h 30m", 10);
    await clock.advance(100_000);
    await waitFor(clock, async () => (await reset.textContent()) === "Next traffic reset: 1h 29m", 10);

    // The clock only redraws the countdown: the log is fetched once, and again on demand.
    const logCalls = async () => ((await service.journal()) as any[]).filter((e) => JSON.stringify(e).includes("getTrafficLog")).length;
    expect(await logCalls()).toBe(1);
    await service.control("POST", "panel/seed", { replies: { "GET /user/stat/getTrafficLog": { session: true, body: { data: [{ record_at: now, u: 1536, d: 0, server_rate: 1 }] } } } });
    await page.locator(".usage-history").getByRole("button", { name: "Retry" }).click();
    await waitFor(clock, async () => (await page.locator(".usage-table tbody tr").count()) === 1);
    expect(await page.locator(".usage-table tbody td").nth(1).textContent()).toBe("1.50 KB");
    expect(await logCalls()).toBe(2);
    expect(problems).toEqual([]);
    await context.close();
  });
});

const nowSeconds = Math.floor(Date.now() / 1000);
const htmlContent = '<b>Tonight</b> <img src="x" onerror="window.__injected = 1">';

/** Two visible notices (the older one a pop-up) and a hidden one, in the family's own shape. */
async function seedNotices(family: Family) {
  const notices = [
    { id: 1, title: "Maintenance", content: htmlContent, show: 1, created_at: nowSeconds - 100, popup: false, tags: [] },
    { id: 2, title: "Welcome", content: "Line one\nLine two", show: 1, created_at: nowSeconds - 200, tags: [" 弹窗 "] },
    { id: 3, title: "Hidden", content: "never shown", show: 0, created_at: nowSeconds, popup: true },
  ];
  const replies =
    family === "xboard"
      ? { "GET /user/notice/fetch": { session: true, body: { data: notices } } }
      : {
          "GET /v1/public/announcement/list": {
            session: true,
            body: {
              code: 200,
              msg: "",
              data: {
                announcements: notices.map((n) => ({ id: n.id, title: n.title, content: n.content, show: n.show === 1, pinned: false, popup: n.id === 2, created_at: n.created_at * 1000, updated_at: 0 })),
                total: 3,
              },
            },
          },
        };
  await service.control("POST", "panel/seed", { replies });
}

describe.each(["xboard", "ppanel"] as const)("notices of the %s family", (family) => {
  it("narrow: the dot on More, two rows in the panel, reading both clears it for good; no pop-up opens", async () => {
    await seedNotices(family);
    const { context, page, clock, problems } = await openSignedIn(family, 375);
    await page.goto(server.origin + "/dashboard/more/");
    const panel = page.getByTestId("notice-panel");
    await waitFor(clock, async () => (await panel.locator(".notice-row").count()) === 2);
    expect(await panel.locator(".notice-row-title").allTextContents()).toEqual(["Maintenance", "Welcome"]);
    // PPanel's milliseconds date a notice like the Xboard family's seconds.
    const day = new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric" });
    expect(await panel.locator(".notice-item-date").allTextContents()).toEqual([day.format((nowSeconds - 100) * 1000), day.format((nowSeconds - 200) * 1000)]);
    expect(await page.getByTestId("more-dot").count()).toBe(1);
    expect(await page.getByRole("dialog").count()).toBe(0);
    await page.screenshot({ path: `${shots}/more-${family}-375.png`, fullPage: true });

    await panel.locator('[data-notice="1"]').click();
    const dialog = page.getByRole("dialog");
    await waitFor(clock, async () => (await dialog.count()) === 1);
    // The panel's markup is text: shown as it came, never run.
    expect(await dialog.locator(".notice-dialog-content").textContent()).toBe(htmlContent);
    expect(await dialog.locator("img, b").count()).toBe(0);
    expect(await page.evaluate(() => (window as any).__injected)).toBeUndefined();
    await dialog.getByRole("button", { name: "Got it" }).click();
    await waitFor(clock, async () => (await dialog.count()) === 0);
    expect(await page.getByTestId("more-dot").count()).toBe(1);
    await panel.locator('[data-notice="2"]').click();
    await waitFor(clock, async () => (await dialog.count()) === 1);
    await dialog.getByRole("button", { name: "Got it" }).click();
    await waitFor(clock, async () => (await page.getByTestId("more-dot").count()) === 0);

    await page.reload();
    await waitFor(clock, async () => (await panel.locator(".notice-row").count()) === 2);
    expect(await page.getByTestId("more-dot").count()).toBe(0);
    expect(await page.evaluate(() => sessionStorage.getItem("quorvel-apps:shown-popup-notice-ids"))).toBeNull();
    expect(problems).toEqual([]);
    await context.close();
  });

  it("wide: the newest pop-up notice opens once per session, unread; at 700 px it does not", async () => {
    await seedNotices(family);
    const { context, page, clock } = await openSignedIn(family, 1280);
    await page.goto(server.origin + "/dashboard/more/");
    const dialog = page.getByRole("dialog");
    await waitFor(clock, async () => (await dialog.count()) === 1);
    expect(await dialog.locator(".notice-dialog-title").textContent()).toBe("Welcome");
    expect(await dialog.locator(".notice-dialog-content").innerText()).toBe("Line one\nLine two");
    await page.screenshot({ path: `${shots}/notice-popup-${family}-1280.png` });
    await dialog.getByRole("button", { name: "Got it" }).click();
    await waitFor(clock, async () => (await dialog.count()) === 0);
    // Shown is not read: both rows keep their dot.
    expect(await page.getByTestId("notice-row-dot").count()).toBe(2);
    await page.screenshot({ path: `${shots}/more-${family}-1280.png`, fullPage: true });
    await page.reload();
    await waitFor(clock, async () => (await page.getByTestId("notice-panel").locator(".notice-row").count()) === 2);
    await clock.ticks(200, 5);
    expect(await dialog.count()).toBe(0);
    await context.close();

    const narrow = await openSignedIn(family, 700);
    await narrow.page.goto(server.origin + "/dashboard/more/");
    await waitFor(narrow.clock, async () => (await narrow.page.getByTestId("notice-panel").locator(".notice-row").count()) === 2);
    await narrow.clock.ticks(200, 5);
    expect(await narrow.page.getByRole("dialog").count()).toBe(0);
    await narrow.context.close();
  });
});

describe("notices panel", () => {
  it("a failed load shows the failure with Retry; on a narrow window more than two notices fold behind View all", async () => {
    await service.control("POST", "panel/seed", { replies: { "GET /user/notice/fetch": { session: true, status: 500, body: { message: "notice store down" } } } });
    const { context, page, clock } = await openSignedIn("xboard", 375);
    await page.goto(server.origin + "/dashboard/more/");
    const panel = page.getByTestId("notice-panel");
    await waitFor(clock, async () => (await panel.locator(".notice-failed").count()) === 1);
    expect(await panel.locator(".notice-failed p").textContent()).toBe("Failed to load data");
    const notices = [1, 2, 3].map((id) => ({ id, title: "Notice " + id, content: "text " + id, show: 1, created_at: nowSeconds - id * 60 }));
    await service.control("POST", "panel/seed", { replies: { "GET /user/notice/fetch": { session: true, body: { data: notices } } } });
    await panel.getByRole("button", { name: "Retry" }).click();
    await waitFor(clock, async () => (await panel.locator(".notice-row").count()) === 2);
    expect(await panel.locator(".notice-row-title").allTextContents()).toEqual(["Notice 1", "Notice 2"]);
    await panel.getByRole("button", { name: "View all" }).click();
    await waitFor(clock, async () => (await panel.locator(".notice-row").count()) === 3);
    await panel.getByRole("button", { name: "Show less" }).click();
    await waitFor(clock, async () => (await panel.locator(".notice-row").count()) === 2);
    await context.close();
  });
});

describe("more page", () => {
  it("without usage details holds three shortcut cards; Log out only on narrow windows, and it signs out", async () => {
    await service.control("POST", "middleware/config", { theme: { brand_name: "Quorvel Loopback Demo", show_usage_details: false } });
    const wide = await openSignedIn("xboard", 1280);
    await wide.page.goto(server.origin + "/dashboard/more/");
    await waitFor(wide.clock, async () => (await wide.page.getByTestId("notice-panel").count()) === 1);
    await wide.clock.ticks(200, 3);
    expect(await wide.page.locator(".more-grid .kit-shortcut-label").allTextContents()).toEqual(["Live connections", "Tickets", "Settings"]);
    expect(await wide.page.getByTestId("more-logout").count()).toBe(0);
    await wide.context.close();

    const { context, page, clock } = await openSignedIn("xboard", 375);
    await page.goto(server.origin + "/dashboard/more/");
    const button = page.getByTestId("more-logout");
    await waitFor(clock, async () => (await button.count()) === 1);
    await button.dblclick();
    await waitFor(clock, async () => page.url().endsWith("/login/"));
    expect(await page.evaluate(() => localStorage.getItem("auth_data"))).toBeNull();
    await context.close();
  });
});

describe.each(["xboard", "ppanel"] as const)("tickets of the %s family", (family) => {
  it("opens a ticket, sees support's answer within 10 s, replies once, and closes it", async () => {
    const { context, page, clock, problems } = await openSignedIn(family, 1280);
    await page.goto(server.origin + "/dashboard/tickets/");
    await waitFor(clock, async () => (await page.getByTestId("tickets-empty").count()) === 1);
    await page.getByTestId("tickets-empty").getByRole("button", { name: "Create ticket" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByRole("button", { name: "Submit ticket" }).click();
    expect(await dialog.getByTestId("ticket-create-error").textContent()).toBe("Please enter a subject");
    await dialog.getByLabel("Subject").fill("Cannot connect");
    await dialog.getByRole("button", { name: "Submit ticket" }).click();
    expect(await dialog.getByTestId("ticket-create-error").textContent()).toBe("Please enter a message");
    await dialog.getByRole("button", { name: "Urgent" }).click();
    await dialog.getByLabel("Message").fill("It drops\nevery hour");
    await dialog.getByRole("button", { name: "Submit ticket" }).click();
    await waitFor(clock, async () => (await page.locator(".tk-card").count()) === 1);
    const kept = (await service.control("GET", "panel/tickets")) as any[];
    expect(kept).toHaveLength(1);
    expect(kept[0]).toMatchObject({ subject: "Cannot connect", level: family === "xboard" ? 2 : 0, messages: [{ message: "It drops\nevery hour" }] });

    await page.locator(".tk-card").click();
    await waitFor(clock, async () => (await page.getByTestId("ticket-thread").count()) === 1);
    expect(await page.locator(".tk-detail-title h1").textContent()).toBe("Cannot connect");
    expect(await page.getByTestId("ticket-status").textContent()).toBe("Open");

    await service.control("POST", "panel/ticket-answer", { id: kept[0].id, message: "<i>Try</i> another node" });
    await waitFor(clock, async () => (await page.locator(".tk-bubble--support").count()) === 1, 24, 500);
    expect(await page.locator(".tk-bubble--support .tk-bubble-text").textContent()).toBe("<i>Try</i> another node");

    const input = page.getByTestId("ticket-reply");
    await input.fill("Thanks");
    await input.press("Enter");
    await input.press("Enter");
    // Reduced motion: the input just empties, nothing dissolves over it.
    expect(await page.getByTestId("ticket-reply-ghost").count()).toBe(0);
    await waitFor(clock, async () => (await page.locator(".tk-bubble--me").count()) === 2);
    await clock.ticks(200, 5);
    expect(((await service.control("GET", "panel/tickets")) as any[])[0].messages.map((m: any) => m.message)).toEqual(["It drops\nevery hour", "<i>Try</i> another node", "Thanks"]);
    await page.screenshot({ path: `${shots}/ticket-${family}-1280.png`, fullPage: true });

    await page.getByTestId("ticket-close").click();
    await page.getByTestId("ticket-close-confirm").click();
    await waitFor(clock, async () => (await page.getByTestId("ticket-closed-note").count()) === 1);
    expect(await page.getByTestId("ticket-status").textContent()).toBe("Closed");
    expect(await page.getByTestId("ticket-close").count()).toBe(0);
    expect(((await service.control("GET", "panel/tickets")) as any[])[0].status).toBe(family === "xboard" ? 1 : 2);
    expect(problems).toEqual([]);
    await context.close();
  });

  it("narrow: the list with the pending badge hidden, an unknown id is not found without a request", async () => {
    const closed = family === "xboard" ? 1 : 2;
    await service.control("POST", "panel/ticket", { subject: "Old question", status: closed, message: "hello" });
    const open = (await service.control("POST", "panel/ticket", { subject: "New question", message: "hi" })) as { id: number };
    await service.control("POST", "panel/ticket-answer", { id: open.id, message: "answer" });
    const { context, page, clock } = await openSignedIn(family, 375);
    await page.goto(server.origin + "/dashboard/tickets/");
    await waitFor(clock, async () => (await page.locator(".tk-card").count()) === 2);
    const pills = await page.locator(".tk-card [data-status]").evaluateAll((els) => els.map((e) => e.getAttribute("data-status")));
    expect(pills).toEqual([family === "xboard" ? "awaiting" : "open", "closed"]);
    await page.screenshot({ path: `${shots}/tickets-${family}-375.png`, fullPage: true });
    await page.locator('.tk-card[data-ticket="1"]').click();
    await waitFor(clock, async () => (await page.getByTestId("ticket-closed-note").count()) === 1);
    expect(await page.getByTestId("ticket-reply").count()).toBe(0);
    expect(await page.getByTestId("ticket-close").count()).toBe(0);
    await page.screenshot({ path: `${shots}/ticket-closed-${family}-375.png`, fullPage: true });

    await service.control("DELETE", "journal");
    await page.goto(server.origin + "/dashboard/tickets/?id=abc");
    await waitFor(clock, async () => (await page.getByTestId("ticket-not-found").count()) === 1);
    expect(await page.getByTestId("ticket-not-found").locator("h2").textContent()).toBe("Ticket not found");
    const journal = (await service.journal()) as any[];
    expect(journal.filter((e) => JSON.stringify(e).includes("ticket/detail") || JSON.stringify(e).includes("ticket/fetch?id"))).toEqual([]);
    await context.close();
  });
});

/** Holds the page's service writes (POST) from now until the returned function is called. */
async function holdWrites(page: Page): Promise<() => Promise<void>> {
  await page.evaluate(() => {
    const w = window as any;
    const relay = w.__QUORVEL_TRANSPORT_RELAY__;
    const gate = new Promise<void>((resolve) => (w.__releaseWrites = resolve));
    w.__QUORVEL_TRANSPORT_RELAY__ = async (call: { op: string; args: { method?: string } }) => {
      if (call.op === "fetch" && call.args?.method === "POST") await gate;
      return relay(call);
    };
  });
  return () => page.evaluate(() => (window as any).__releaseWrites());
}

describe.each([
  [375, false],
  [640, true],
])("ticket list at %i px", (width, shown) => {
  it(`the pending badge counts tickets awaiting the user${shown ? "" : ", hidden below sm"}`, async () => {
    for (const subject of ["One", "Two", "Three"]) await service.control("POST", "panel/ticket", { subject, message: "?" });
    await service.control("POST", "panel/ticket-answer", { id: 1, message: "answer" });
    await service.control("POST", "panel/ticket-answer", { id: 3, message: "answer" });
    const { context, page, clock } = await openSignedIn("xboard", width);
    await page.goto(server.origin + "/dashboard/tickets/");
    await waitFor(clock, async () => (await page.locator(".tk-card").count()) === 3);
    expect(await page.getByTestId("tickets-pending").textContent()).toBe("2 pending");
    expect(await page.getByTestId("tickets-pending").isVisible()).toBe(shown);
    await context.close();
  });
});

describe("ticket dialog and detail", () => {
  it("the new-ticket dialog cannot be closed while it submits, and closes once the panel has answered", async () => {
    const { context, page, clock, problems } = await openSignedIn("xboard", 1280);
    await page.goto(server.origin + "/dashboard/tickets/");
    await waitFor(clock, async () => (await page.getByTestId("tickets-empty").count()) === 1);
    await page.getByTestId("tickets-empty").getByRole("button", { name: "Create ticket" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByLabel("Subject").fill("Billing");
    await dialog.getByLabel("Message").fill("Charged twice");
    const release = await holdWrites(page);
    await dialog.getByTestId("ticket-submit").click();
    await waitFor(clock, async () => (await dialog.getByTestId("ticket-submit").textContent()) === "Submitting…", 10);
    expect(await dialog.getByRole("button", { name: "Cancel" }).isDisabled()).toBe(true);
    expect(await dialog.getByTestId("ticket-submit").isDisabled()).toBe(true);
    await page.keyboard.press("Escape");
    await page.mouse.click(5, 5);
    await clock.ticks(100, 5);
    expect(await dialog.count()).toBe(1);
    await release();
    await waitFor(clock, async () => (await dialog.count()) === 0);
    await waitFor(clock, async () => (await page.locator(".tk-card").count()) === 1);
    expect(await page.getByText("Ticket created").count()).toBe(1);
    expect(((await service.control("GET", "panel/tickets")) as any[]).map((t) => t.subject)).toEqual(["Billing"]);
    expect(problems).toEqual([]);
    await context.close();
  });

  it("a long conversation opens at its newest message, and coming back to the page reloads it at once", async () => {
    const { id } = (await service.control("POST", "panel/ticket", { subject: "Long one", message: "first" })) as { id: number };
    for (let i = 1; i <= 14; i++) await service.control("POST", "panel/ticket-answer", { id, message: "answer " + i });
    const { context, page, clock } = await openSignedIn("ppanel", 375);
    await page.goto(server.origin + "/dashboard/tickets/?id=" + id);
    await pauseClock(page);
    const thread = page.getByTestId("ticket-thread");
    await waitFor(clock, async () => (await page.locator(".tk-bubble").count()) === 15);
    // The thread overflows, and its newest bubble lies wholly in view.
    const atEnd = () =>
      thread.evaluate((el) => {
        const box = el.getBoundingClientRect();
        const last = [...el.querySelectorAll(".tk-bubble")].pop()!.getBoundingClientRect();
        return el.scrollHeight > el.clientHeight && last.top >= box.top && last.bottom <= box.bottom;
      });
    await expect.poll(atEnd).toBe(true);

    await service.control("POST", "panel/ticket-answer", { id, message: "answer 15" });
    // Well inside the 10 s poll: only the page becoming visible again can bring it.
    await clock.advance(1000);
    expect(await page.locator(".tk-bubble").count()).toBe(15);
    await page.evaluate(() => document.dispatchEvent(new Event("visibilitychange")));
    await waitFor(clock, async () => (await page.locator(".tk-bubble").count()) === 16, 20);
    expect(await page.locator(".tk-bubble-text").last().textContent()).toBe("answer 15");
    await expect.poll(atEnd).toBe(true);
    await context.close();
  });
});

describe.each([375, 1280])("ticket reply at %i px", (width) => {
  it("the sent text dissolves over the emptied input, then goes, and the reply reaches the panel", async () => {
    const { id } = (await service.control("POST", "panel/ticket", { subject: "Slow at night", message: "From 22:00 on" })) as { id: number };
    const { context, page, clock, problems } = await openSignedIn("xboard", width, "no-preference");
    await page.goto(server.origin + "/dashboard/tickets/?id=" + id);
    const input = page.getByTestId("ticket-reply");
    await waitFor(clock, async () => (await input.count()) === 1);
    // The page's own entrance has played out before the reply is typed.
    await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished)));
    await pauseClock(page);
    await input.fill("Still slow today");
    await input.press("Enter");
    const ghost = page.getByTestId("ticket-reply-ghost");
    expect(await ghost.textContent()).toBe("Still slow today");
    expect(await input.inputValue()).toBe("");
    expect(await ghost.getAttribute("aria-hidden")).toBe("true");
    await page.screenshot({ path: `${shots}/ticket-reply-dissolving-${width}.png` });
    // The ghost lies over the input's box inside its border (both measured at one instant: the thread may still be scrolling).
    const [g, i] = await page.evaluate(() =>
      ["ticket-reply-ghost", "ticket-reply"].map((id) => {
        const r = document.querySelector(`[data-testid="${id}"]`)!.getBoundingClientRect();
        return [r.x, r.y, r.width, r.height];
      }),
    );
    expect(g).toEqual([i[0] + 1, i[1] + 1, i[2] - 2, i[3] - 2]);
    await waitFor(clock, async () => (await ghost.count()) === 0, 20, 100);
    await waitFor(clock, async () => (await page.locator(".tk-bubble--me").count()) === 2);

    // A line longer than the input: what dissolves is its end, where the input had scrolled to, in place.
    const long = "word ".repeat(60) + "END";
    await input.fill(long);
    await input.press("End");
    await input.press("Enter");

    expect(await ghost.textContent()).toBe(long);
    await page.getByTestId("ticket-reply").screenshot({ path: `${shots}/ticket-reply-long-${width}.png` });
    // Only letters in view get a turn: the end does, the scrolled-off start does not.
    const turns = await page.locator(".tk-reply-ghost-line > span").evaluateAll((letters) => letters.map((l) => l.classList.contains("tk-dissolve")));
    expect([turns[0], turns[turns.length - 1]]).toEqual([false, true]);
    await waitFor(clock, async () => (await ghost.count()) === 0, 20, 100);
    await waitFor(clock, async () => (await page.locator(".tk-bubble--me").count()) === 3);
    expect(((await service.control("GET", "panel/tickets")) as any[])[0].messages.map((m: any) => m.message)).toEqual(["From 22:00 on", "Still slow today", long]);
    expect(problems).toEqual([]);
    await context.close();
  });
});

describe.each([375, 1280])("profile at %i px", (width) => {
  it("masks, the plan card, ?tab=security, and a password change refused at 5 characters and sent at 6", async () => {
    const { context, page, clock, problems } = await openSignedIn("xboard", width);
    await page.goto(server.origin + "/dashboard/profile/?tab=security");
    await waitFor(clock, async () => (await page.getByTestId("profile-security").count()) === 1 && (await page.getByTestId("profile-plan").count()) === 1);
    expect(await page.getByTestId("profile-email").textContent()).toBe("d···@quorvel.test");
    expect(await page.getByTestId("profile-avatar").textContent()).toBe("D");
    expect(await page.getByTestId("profile-uuid").textContent()).toBe("0000••••0001");
    expect(await page.getByTestId("profile-plan-name").textContent()).toBe("Loopback Monthly");
    expect(await page.getByTestId("profile-remaining").getAttribute("data-tone")).toBe("good");
    await page.screenshot({ path: `${shots}/profile-${width}.png`, fullPage: true });

    await page.getByTestId("password-old").click();
    const dialog = page.getByRole("dialog");
    await dialog.getByLabel("Current password").fill(DEMO_PASSWORD);
    await dialog.getByLabel("New password", { exact: true }).fill("12345");
    await dialog.getByLabel("Confirm new password").fill("12345");
    await service.control("DELETE", "journal");
    await dialog.getByTestId("password-submit").click();
    await waitFor(clock, async () => (await page.getByText("Password must be at least 6 characters").count()) === 1);
    expect(await changeRequests()).toBe(0);

    await dialog.getByLabel("New password", { exact: true }).fill("123456");
    await dialog.getByLabel("Confirm new password").fill("123456");
    await dialog.getByTestId("password-submit").click();
    await waitFor(clock, async () => (await page.getByText("Password changed").count()) === 1);
    expect(await changeRequests()).toBe(1);
    expect(await dialog.count()).toBe(0);
    // The fake checked the current password and took the new one.
    expect(((await service.journal()) as any[]).filter((e) => JSON.stringify(e).includes("/user/changePassword")).map((e) => e.status)).toEqual([200]);
    expect(problems).toEqual([]);
    await context.close();
  });
});

const DEMO_PASSWORD = "quorvel-demo";
const changeRequests = async () => ((await service.journal()) as any[]).filter((e) => JSON.stringify(e).includes("/user/changePassword")).length;

const panelCalls = async (path: string) => ((await service.journal()) as any[]).filter((e) => e.panelPath === path);

/** Waits for a toast with this text, then lets every toast go, so that the next check starts from none. */
async function seeToast(page: Page, clock: PageClock, text: string) {
  await waitFor(clock, async () => (await page.locator("[data-sonner-toast]", { hasText: text }).count()) === 1, 30);
  await clock.advance(4000);
  await waitFor(clock, async () => (await page.locator("[data-sonner-toast]").count()) === 0, 30);
}

describe.each([375, 1280])("PPanel profile at %i px", (width) => {
  it("the address from the sign-in, no UUID, the plan from the subscription list, and a password change with only the new password", async () => {
    const { context, page, clock, problems } = await openSignedIn("ppanel", width);
    await page.goto(server.origin + "/dashboard/profile/");
    await waitFor(clock, async () => (await page.getByTestId("profile-plan-name").count()) === 1);
    expect(await page.getByTestId("profile-email").textContent()).toBe("d···@quorvel.test");
    expect(await page.getByTestId("profile-avatar").textContent()).toBe("D");
    expect(await page.getByTestId("profile-uuid").textContent()).toBe("-");
    expect(await page.getByRole("button", { name: "User UUID" }).isDisabled()).toBe(true);
    // PPanel dates its account in milliseconds; read as seconds it would be tens of millennia away.
    expect(await page.getByTestId("profile-identity").locator("dd").first().textContent()).toMatch(/^\d{1,2}\/\d{1,2}\/\d{4}$/);
    await page.getByRole("button", { name: "Show Email" }).click();
    expect(await page.getByTestId("profile-email").textContent()).toBe("demo@quorvel.test");
    expect(await page.getByRole("button", { name: "Hide Email" }).count()).toBe(1);
    expect(await page.getByTestId("profile-plan-name").textContent()).toBe("Loopback Monthly");
    expect(await page.getByTestId("profile-remaining").textContent()).toBe("30d 0h");
    expect(await page.getByTestId("profile-plan").getByRole("meter", { name: "Used traffic" }).count()).toBe(1);
    await page.screenshot({ path: `${shots}/profile-ppanel-${width}.png`, fullPage: true });

    await page.getByRole("tab", { name: "Security" }).click();
    await page.getByTestId("password-old").click();
    const dialog = page.getByRole("dialog");
    // Cancel discards what was typed.
    await dialog.getByLabel("Current password").fill("typed");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await waitFor(clock, async () => (await dialog.count()) === 0);
    await page.getByTestId("password-old").click();
    expect(await dialog.getByLabel("Current password").inputValue()).toBe("");
    await dialog.getByLabel("Current password").fill("anything");
    await dialog.getByLabel("New password", { exact: true }).fill("abcde");
    await dialog.getByLabel("Confirm new password").fill("abcde");
    await dialog.getByTestId("password-submit").click();
    await seeToast(page, clock, "Password must be at least 6 characters");
    expect(await panelCalls("/v1/public/user/password")).toEqual([]);
    await dialog.getByLabel("New password", { exact: true }).fill("abcdef");
    await dialog.getByLabel("Confirm new password").fill("abcdef");
    await dialog.getByTestId("password-submit").click();
    await seeToast(page, clock, "Password changed");
    expect((await panelCalls("/v1/public/user/password")).map((e) => JSON.parse(e.plainBody))).toEqual([{ password: "abcdef" }]);
    expect(await dialog.count()).toBe(0);
    expect(problems).toEqual([]);
    await context.close();
  });
});

describe.each(["xboard", "ppanel"] as const)("profile security of the %s family", (family) => {
  const resetPath = family === "xboard" ? "/passport/auth/forget" : "/v1/auth/reset";

  it("e-mail code mode: the code is sent, the checks come in their order, and the code changes the password", async () => {
    const { context, page, clock, problems } = await openSignedIn(family, 1280);
    await page.goto(server.origin + "/dashboard/profile/?tab=security");
    await waitFor(clock, async () => (await page.getByTestId("password-email").count()) === 1);
    expect(await page.getByTestId("password-email").textContent()).toBe("Email coded···@quorvel.test");
    await page.getByTestId("password-email").click();
    const dialog = page.getByRole("dialog");
    expect(await dialog.getByLabel("Current password").count()).toBe(0);
    expect(await dialog.locator("input[type=password]").count()).toBe(2);

    await dialog.getByRole("button", { name: "Send code" }).click();
    await seeToast(page, clock, "Code sent to your email");
    const code = ((await service.control("GET", "panel/codes")) as Record<string, string>)["mail:demo@quorvel.test"];
    expect(code).toMatch(/^\d{6}$/);

    const newPassword = dialog.getByLabel("New password", { exact: true });
    const confirm = dialog.getByLabel("Confirm new password");
    const codeField = dialog.getByLabel("Email code");
    // Each row: what is typed (code, new, confirm) and the one warning it gets; the earlier check wins.
    const refused: [string, string, string, string][] = [
      ["", "new-pass", "new-pass", "Please fill in all fields"],
      [code, "12345", "", "Please fill in all fields"],
      [code, "12345", "54321", "Password must be at least 6 characters"],
      [code, "new-pass", "new-pasS", "Passwords do not match"],
    ];
    for (const [c, n, k, warning] of refused) {
      await codeField.fill(c);
      await newPassword.fill(n);
      await confirm.fill(k);
      await dialog.getByTestId("password-submit").click();
      await seeToast(page, clock, warning);
    }
    expect(await panelCalls(resetPath)).toEqual([]);

    await confirm.fill("new-pass");
    await dialog.getByTestId("password-submit").click();
    await seeToast(page, clock, "Password changed");
    expect(await dialog.count()).toBe(0);
    const sent = (await panelCalls(resetPath)).map((e) => JSON.parse(family === "xboard" ? JSON.stringify(Object.fromEntries(new URLSearchParams(e.plainBody))) : e.plainBody));
    expect(sent).toEqual([family === "xboard" ? { email: "demo@quorvel.test", email_code: code, password: "new-pass" } : { email: "demo@quorvel.test", code, password: "new-pass" }]);
    // The fake took the code (it is spent only by a matching reset).
    expect(((await service.control("GET", "panel/codes")) as Record<string, string>)["mail:demo@quorvel.test"]).toBeUndefined();
    // Opened again, the dialog is empty.
    await page.getByTestId("password-email").click();
    expect(await dialog.getByLabel("Email code").inputValue()).toBe("");
    expect(problems).toEqual([]);
    await context.close();
  });

  it("the reset dialog: Cancel sends nothing, Confirm resets and loads the account again", async () => {
    const { context, page, clock, problems } = await openSignedIn(family, 375);
    await page.goto(server.origin + "/dashboard/profile/?tab=security");
    await waitFor(clock, async () => (await page.getByTestId("reset-url").count()) === 1 && (await page.getByTestId("profile-plan-name").count()) === 1);
    await service.control("DELETE", "journal");
    await page.getByTestId("reset-url").click();
    const dialog = page.getByRole("dialog");
    await waitFor(clock, async () => (await dialog.count()) === 1);
    expect(await dialog.getByRole("heading").textContent()).toBe("Warning");
    expect(await dialog.getByText("Your subscribe URL will be updated and the old one will become invalid. Continue?").count()).toBe(1);
    await page.screenshot({ path: `${shots}/profile-reset-${family}-375.png` });
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await waitFor(clock, async () => (await dialog.count()) === 0);
    await clock.ticks(100, 3);
    expect(((await service.journal()) as any[]).filter((e) => e.panelPath)).toEqual([]);

    await page.getByTestId("reset-url").click();
    await dialog.getByTestId("reset-confirm").click();
    await seeToast(page, clock, "URL reset successfully");
    expect(await dialog.count()).toBe(0);
    const asked = ((await service.journal()) as any[]).filter((e) => e.panelPath).map((e) => e.method + " " + e.panelPath);
    // The Xboard family makes a new link; PPanel has no such call, only reads the current one, and writes nothing.
    if (family === "xboard") expect(asked).toEqual(["GET /user/resetSecurity", "GET /user/info"]);
    else {
      expect(asked).toEqual(expect.arrayContaining(["GET /v1/public/user/subscribe", "GET /v1/public/user/info"]));
      expect(asked.filter((a) => !a.startsWith("GET "))).toEqual([]);
    }
    expect(await page.getByTestId("profile-email").textContent()).toBe("d···@quorvel.test");
    expect(problems).toEqual([]);
    await context.close();
  });
});

describe("PPanel profile without a stored address", () => {
  it("the e-mail choice names no address and its Send code stays disabled", async () => {
    const { context, page, clock } = await openSignedIn("ppanel", 1280, "reduce", null);
    await page.goto(server.origin + "/dashboard/profile/?tab=security");
    await waitFor(clock, async () => (await page.getByTestId("password-email").count()) === 1);
    expect(await page.getByTestId("profile-email").textContent()).toBe("···");
    expect(await page.getByTestId("password-email").textContent()).toBe("Email codeEmail address");
    expect(await page.getByRole("button", { name: "Show Email" }).isDisabled()).toBe(true);
    await page.getByTestId("password-email").click();
    expect(await page.getByRole("dialog").getByRole("button", { name: "Send code" }).isDisabled()).toBe(true);
    await context.close();
  });
});

describe("profile failures", () => {
  it("a failed account load replaces the body, a failed plan load only the plan card; each Retry loads it again", async () => {
    const down = { session: true, status: 500, body: { message: "panel down" } };
    await service.control("POST", "panel/seed", { replies: { "GET /user/info": down, "GET /user/getSubscribe": down } });
    const { context, page, clock } = await openSignedIn("xboard", 1280);
    await page.goto(server.origin + "/dashboard/profile/");
    await waitFor(clock, async () => (await page.getByTestId("profile-failed").count()) === 1);
    expect(await page.getByTestId("profile-identity").count()).toBe(0);

    const me = { email: "demo@quorvel.test", created_at: Math.floor(Date.now() / 1000), uuid: "0123456789abcdef", plan_id: 1 };
    await service.control("POST", "panel/seed", { replies: { "GET /user/info": { session: true, body: { data: me } } } });
    await page.getByTestId("profile-failed").getByRole("button", { name: "Retry" }).click();
    await waitFor(clock, async () => (await page.getByTestId("profile-plan-failed").count()) === 1);
    expect(await page.getByTestId("profile-uuid").textContent()).toBe("0123••••cdef");

    const plan = { plan_id: 1, expired_at: null, u: 0, d: 0, transfer_enable: 0, plan: { id: 1, name: "Back again" }, reset_day: null, next_reset_at: null };
    await service.control("POST", "panel/seed", { replies: { "GET /user/getSubscribe": { session: true, body: { data: plan } } } });
    await page.getByTestId("profile-plan-failed").getByRole("button", { name: "Retry" }).click();
    await waitFor(clock, async () => (await page.getByTestId("profile-plan-name").count()) === 1);
    expect(await page.getByTestId("profile-plan-name").textContent()).toBe("Back again");
    await context.close();
  });
});

describe("profile plan card over time", () => {
  it("without an expiry reads 'No expiry' twice", async () => {
    const now = Math.floor(Date.now() / 1000);
    await service.control("POST", "panel/seed", { replies: { "GET /user/getSubscribe": { session: true, body: { data: { plan_id: 1, expired_at: null, u: 0, d: 0, transfer_enable: 1024, plan: { id: 1, name: "Lifetime" }, reset_day: null, next_reset_at: now + 3600 } } } } });
    const { context, page, clock } = await openSignedIn("xboard", 1280);
    await page.goto(server.origin + "/dashboard/profile/");
    await waitFor(clock, async () => (await page.getByTestId("profile-plan-name").count()) === 1);
    expect([await page.getByTestId("profile-expire").textContent(), await page.getByTestId("profile-remaining").textContent()]).toEqual(["No expiry", "No expiry"]);
    await context.close();
  });

  it("a plan 90 s from its end: 0h 2m, on focus 0h 1m, then Expired in red once the minute clock passes the end", async () => {
    const now = Math.floor(Date.now() / 1000);
    await service.control("POST", "panel/seed", { replies: { "GET /user/getSubscribe": { session: true, body: { data: { plan_id: 1, expired_at: now + 90, u: 0, d: 0, transfer_enable: 1024, plan: { id: 1, name: "Ending" }, reset_day: null, next_reset_at: null } } } } });
    const { context, page, clock } = await openSignedIn("xboard", 1280);
    await page.goto(server.origin + "/dashboard/profile/");
    await pauseClock(page);
    const remaining = page.getByTestId("profile-remaining");
    await waitFor(clock, async () => (await remaining.count()) === 1);
    expect([await remaining.textContent(), await remaining.getAttribute("data-tone")]).toEqual(["0h 2m", "good"]);
    await clock.advance(30_000);
    expect(await remaining.textContent()).toBe("0h 2m");
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await waitFor(clock, async () => (await remaining.textContent()) === "0h 1m", 10);
    await clock.advance(100_000);
    await waitFor(clock, async () => (await remaining.textContent()) === "Expired", 10);
    expect(await remaining.getAttribute("data-tone")).toBe("bad");
    expect(await page.getByTestId("profile-plan").locator(".pf-plan-head").textContent()).toContain("Expired");
    await context.close();
  });
});
