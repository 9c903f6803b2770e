import { mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startFakeService, type FakeService } from "../support/fake-service";
import { startExportServer, type ExportServer } from "./export-server";
import { launchChromium } from "./support/chromium";
import { openSignedIn as openShared, waitFor, type Family } from "./support/signed-in";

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
const openSignedIn = (family: Family, width: number) => openShared(browser, service, family, width);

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
