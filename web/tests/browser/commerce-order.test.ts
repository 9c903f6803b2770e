import { mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { CommerceOfferTexts } from "@/lib/i18n/commerce-offer-texts";
import { CommerceOrderTexts } from "@/lib/i18n/commerce-order-texts";
import { PaymentTexts } from "@/lib/i18n/payment-texts";
import { LocalKeys, WindowEvents } from "@/lib/stored-keys";
import { startFakeService, type FakeService } from "../support/fake-service";
import { pageCoreScript } from "../support/page-core";
import { startExportServer, type ExportServer } from "./export-server";
import { launchChromium, useFakeService } from "./support/chromium";
import { installPageClock, type PageClock } from "./support/page-clock";
import { waitFor } from "./support/signed-in";

const exportRoot = fileURLToPath(new URL("../../out", import.meta.url));
const shots = fileURLToPath(new URL("../../test-results/commerce-order", import.meta.url));
const t = CommerceOrderTexts["en-US"];
const offer = CommerceOfferTexts["en-US"];
const copy = PaymentTexts["en-US"];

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
});

interface Opened {
  context: BrowserContext;
  page: Page;
  clock: PageClock;
  problems: string[];
  session: string;
}

/** A signed-in page, in the shell (the fake bridge) unless `plain`. */
async function open(init: { width?: number; plain?: boolean; motion?: boolean } = {}): Promise<Opened> {
  const { auth_data: session } = await service.control("POST", "panel/session", {});
  const context = await browser.newContext({ viewport: { width: init.width ?? 1280, height: 900 }, locale: "en-US", reducedMotion: init.motion ? "no-preference" : "reduce" });
  await context.route(/^(?!https?:\/\/127\.0\.0\.1:)/, (route) => route.abort());
  await context.grantPermissions(["clipboard-read", "clipboard-write"]);
  await useFakeService(context, service);
  const values: [string, string][] = [
    [LocalKeys.locale, "en-US"],
    [LocalKeys.authData, session],
    [LocalKeys.token, session.replace(/^Bearer /, "")],
    [LocalKeys.authStorage, JSON.stringify({ state: { isAuthenticated: true }, version: 0 })],
  ];
  await context.addInitScript((pairs) => {
    if (sessionStorage.getItem("__seeded")) return;
    sessionStorage.setItem("__seeded", "1");
    for (const [k, v] of pairs) localStorage.setItem(k, v);
  }, values);
  if (!init.plain) await context.addInitScript(pageCoreScript({ nodes: [{ name: "HK 01", kind: "vless" }] }));
  const page = await context.newPage();
  const problems: string[] = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  const clock = await installPageClock(page, Date.now());
  return { context, page, clock, problems, session };
}


const text = (page: Page, id: string) => page.getByTestId(id).first().textContent();
const shown = (page: Page, id: string) => async () => (await page.getByTestId(id).count()) > 0;
const orderPath = (id: string) => "/dashboard/order/?source=commerce&id=" + id;
const detailCalls = async (id: string) => (await service.journal()).filter((e: any) => String(e.target).startsWith("/_proxy/commerce/orders/" + id + "?")).length;
const revealCalls = async () => (await service.journal()).filter((e: any) => String(e.target).includes("/reveal")).length;
const opens = (page: Page) => page.evaluate(() => (window as any).__QUORVEL_FAKE__.calls.filter((c: any) => c.command === "open_checkout_payment").map((c: any) => c.args));

const add = (fields: Record<string, unknown>) => service.control("POST", "commerce-orders/add", fields) as Promise<{ id: string }>;

const candidates = [
  { name: "Loopback Pro", traffic_bytes: 107374182400, period: "quarter_price", weight: 3, panel_plan_id: 2 },
  { name: "Trial week", traffic_bytes: 1073741824, cycle_days: 7, weight: 1, panel_plan_id: 5 },
];
const paidBox = () => add({ product_name: "Plan box", product_type: "blind_box", amount_minor: 990, payment_status: "paid", candidates });

describe("commerce order view", () => {
  it.each([375, 1280])("a paid order at %i px shows its code, copies it, and its traffic pack", async (width) => {
    const { id } = await add({
      product_name: "Gift key",
      amount_minor: 123456,
      currency: "USD",
      panel_currency: "USD",
      panel_currency_symbol: "US$",
      payment_status: "paid",
      fulfillment_status: "fulfilled",
      sandbox: true,
      delivered_code: "QV-7H2K-99XA",
      traffic_pack: {
        granted_bytes: 10737418240,
        panel_remaining_at_delivery_bytes: 21474836480,
        panel_observed_at_ms: Date.UTC(2026, 0, 2, 3, 4, 5),
        current_panel: { remaining_bytes: 16106127360, observed_at_ms: Date.UTC(2026, 0, 3, 3, 4, 5) },
        cycle_ends_at_ms: Date.UTC(2026, 1, 1),
      },
    });
    const { page, clock, context, problems } = await open({ width });
    await page.goto(server.origin + orderPath(id));
    await waitFor(clock, shown(page, "commerce-order-card"));
    expect(await text(page, "commerce-order-title")).toBe("Gift key");
    expect(await text(page, "commerce-order-amount")).toBe("US$1,234.56");
    expect(await text(page, "commerce-order-payment")).toBe("Paid");
    expect(await text(page, "commerce-order-fulfilment")).toBe("Completed");
    expect(await page.getByTestId("commerce-order-sandbox").count()).toBe(1);
    expect(await page.getByTestId("commerce-order-pay").count()).toBe(0);
    expect(await text(page, "commerce-order-code")).toBe("QV-7H2K-99XA");
    expect(await text(page, "traffic-granted")).toBe("10 GiB");
    expect(await text(page, "traffic-current")).toBe("15 GiB");
    expect(await text(page, "traffic-at-delivery")).toBe("20 GiB");
    expect(await page.getByTestId("traffic-updated-at").count()).toBe(1);
    await page.screenshot({ path: `${shots}/paid-${width}.png`, fullPage: true });

    const button = page.getByTestId("commerce-order-delivery").getByRole("button");
    expect(await button.textContent()).toBe(copy.copy);
    await button.click();
    await waitFor(clock, async () => (await button.textContent()) === copy.copied, 20, 10);
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe("QV-7H2K-99XA");
    await clock.advance(1700);
    expect(await button.textContent()).toBe(copy.copied);
    await clock.advance(150);
    expect(await button.textContent()).toBe(copy.copy);
    expect(problems).toEqual([]);
    await context.close();
  });

  it("a Markdown code loads nothing, follows no link and runs no markup", async () => {
    const source = "## Your key\n`QV-1` and **[the guide](https://help.quorvel.test/guide)**\n\n![pixel](http://127.0.0.1:9/pixel.png)\n\n<img src=x onerror=\"window.__hit=1\">\n\n[javascript](javascript:window.__hit=2)";
    const { id } = await add({ payment_status: "paid", delivered_code: source, delivered_code_format: "markdown" });
    const { page, clock, context } = await open();
    const requests: string[] = [];
    page.on("request", (r) => requests.push(r.url()));
    await page.goto(server.origin + orderPath(id));
    await waitFor(clock, shown(page, "delivery-markdown"));
    const md = page.getByTestId("delivery-markdown");
    await page.screenshot({ path: `${shots}/markdown-1280.png`, fullPage: true });
    expect(await md.locator("h4").textContent()).toBe("Your key");
    expect(await md.locator("a, img, script").count()).toBe(0);
    expect(await md.getByTestId("md-link").first().textContent()).toBe("the guide https://help.quorvel.test/guide");
    expect(await md.textContent()).toContain('<img src=x onerror="window.__hit=1">');
    expect(await md.textContent()).toContain("pixel");
    await md.getByTestId("md-link").last().click();
    await clock.advance(200);
    expect(await page.evaluate(() => (window as any).__hit)).toBe(undefined);
    expect(page.url()).toBe(server.origin + orderPath(id));
    expect(requests.filter((u) => u.includes("pixel") || u.includes("help.quorvel") || u.endsWith("/x"))).toEqual([]);
    const chip = md.getByTestId("code-chip");
    await chip.getByRole("button").click();
    await waitFor(clock, async () => (await chip.getByRole("button").textContent()) === copy.copied, 20, 10);
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe("QV-1");
    await context.close();
  });

  it("a revoked code shows only its notice", async () => {
    const { id } = await add({ payment_status: "paid", delivered_code: "GONE-1", delivered_code_revoked: true });
    const { page, clock, context } = await open();
    await page.goto(server.origin + orderPath(id));
    await waitFor(clock, shown(page, "commerce-order-delivery"));
    expect(await text(page, "commerce-order-revoked")).toBe(t.checkoutCodeRevoked);
    expect(await page.getByText("GONE-1").count()).toBe(0);
    await context.close();
  });

  it("a pending order opens its https page through the shell; http is refused; reloads on the returned event", async () => {
    const { id } = await add({ product_name: "Gift key" });
    const { page, clock, context } = await open();
    await page.goto(server.origin + orderPath(id));
    await waitFor(clock, shown(page, "commerce-order-pay"));
    expect(await text(page, "commerce-order-payment")).toBe("Pending");
    const here = page.url();
    await page.getByTestId("commerce-order-pay").click();
    await waitFor(clock, async () => (await opens(page)).length === 1);
    expect(await opens(page)).toEqual([{ url: "https://pay.quorvel.test/checkout/" + id }]);
    expect(page.url()).toBe(here);

    // The user paid in the browser; the host brings them back.
    await service.control("POST", "commerce-orders/pay", { id });
    const before = await detailCalls(id);
    await page.evaluate(() => window.dispatchEvent(new Event("quorvel-commerce-order-returned")));
    await waitFor(clock, async () => (await text(page, "commerce-order-payment")) === "Paid");
    expect((await detailCalls(id)) - before).toBe(1);
    expect(await page.getByTestId("commerce-order-pay").count()).toBe(0);

    // An address the service has not finished gives no button.
    await service.control("POST", "commerce-orders/order", { id, payment_status: "pending", payment_url: "http://pay.quorvel.test/checkout" });
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await waitFor(clock, shown(page, "commerce-order-preparing"));
    expect(await text(page, "commerce-order-preparing")).toBe("The payment page is being prepared. Refresh the order to check again.");
    expect(await page.getByTestId("commerce-order-pay").count()).toBe(0);

    // Back in view: one load; a pack whose cycle has closed offers no payment.
    await service.control("POST", "commerce-orders/order", { id, payment_url: "https://pay.quorvel.test/again", traffic_pack: { cycle_closed: true } });
    const hidden = await detailCalls(id);
    await page.evaluate(() => {
      Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "visible" });
      document.dispatchEvent(new Event("visibilitychange"));
    });
    await waitFor(clock, shown(page, "traffic-closed"));
    expect((await detailCalls(id)) - hidden).toBe(1);
    expect(await text(page, "traffic-closed")).toBe(offer.cycleClosed);
    expect(await page.getByTestId("commerce-order-pay").count()).toBe(0);
    expect(await page.getByTestId("commerce-order-preparing").count()).toBe(0);
    await context.close();
  });

  it("in a plain browser the payment page is a new-tab link without opener or referrer", async () => {
    const { id } = await add({});
    const { page, clock, context } = await open({ plain: true });
    await page.goto(server.origin + orderPath(id));
    await waitFor(clock, shown(page, "commerce-order-pay"));
    const link = page.getByTestId("commerce-order-pay");
    expect(await link.getAttribute("href")).toBe("https://pay.quorvel.test/checkout/" + id);
    expect(await link.getAttribute("target")).toBe("_blank");
    expect((await link.getAttribute("rel"))?.split(" ").sort()).toEqual(["noopener", "noreferrer"]);
    await context.close();
  });

  it("an unavailable order shows its notice and retries; a returned event during a load brings one more load", async () => {
    const { id } = await add({ product_name: "Gift key" });
    const { page, clock, context } = await open();
    await page.goto(server.origin + orderPath(id));
    await waitFor(clock, shown(page, "commerce-order-card"));
    await service.control("POST", "fail", { path: "/_proxy/commerce/orders/" + id, status: 500, body: JSON.stringify({ error: "boom" }), contentType: "application/json", times: 1 });
    await page.getByTestId("commerce-order-refresh").click();
    await waitFor(clock, shown(page, "commerce-order-failed"));
    expect(await text(page, "commerce-order-failed")).toContain(t.detailFailed);
    expect(await text(page, "commerce-order-title")).toBe("Gift key");
    const before = await detailCalls(id);
    await page.evaluate(() => {
      // Retry starts a load; the event arrives while it runs.
      (document.querySelector('[data-testid="commerce-order-retry"]') as HTMLButtonElement).click();
      window.dispatchEvent(new Event("quorvel-commerce-order-returned"));
    });
    await waitFor(clock, shown(page, "commerce-order-card"));
    await waitFor(clock, async () => (await detailCalls(id)) - before === 2);
    await clock.advance(500);
    expect((await detailCalls(id)) - before).toBe(2);
    await context.close();
  });

  it("the returned-order address whose session ended goes to sign-in for this order", async () => {
    const { id } = await add({});
    const opened = await open();
    const { page, clock, context } = opened;
    await service.control("POST", "panel/revoke", { session: opened.session });
    await page.goto(server.origin + orderPath(id.toUpperCase()));
    await waitFor(clock, async () => page.url().includes("/login/"));
    expect(page.url()).toBe(server.origin + "/login/?commerce_order=" + id.toUpperCase());
    expect(await page.evaluate((k) => localStorage.getItem(k), LocalKeys.authData)).toBe(null);
    await context.close();
  });
});

describe("commerce order view and the session", () => {
  it("another account signing in meanwhile shows nothing of the first one's order", async () => {
    const { id } = await add({ payment_status: "paid", delivered_code: "FIRST-ONLY" });
    await service.control("POST", "panel/account", { email: "second@quorvel.test", password: "second-pass" });
    const second = await service.control("POST", "panel/session", { email: "second@quorvel.test" });
    const { page, clock, context } = await open();
    await page.goto(server.origin + orderPath(id));
    await waitFor(clock, shown(page, "commerce-order-code"));
    await page.evaluate(
      ([key, event, value]) => {
        localStorage.setItem(key, value);
        window.dispatchEvent(new Event(event));
      },
      [LocalKeys.authData, WindowEvents.authChanged, second.auth_data as string],
    );
    await waitFor(clock, shown(page, "commerce-order-failed"));
    expect(await page.getByText("FIRST-ONLY").count()).toBe(0);
    await context.close();
  });
});

describe("blind box", () => {
  async function grip(page: Page) {
    const box = (await page.getByTestId("blind-box-grip").boundingBox())!;
    const panel = (await page.getByTestId("blind-box").boundingBox())!;
    return { x: box.x + box.width / 2, y: box.y + box.height / 2, full: (panel.width * 90) / 200 };
  }

  async function pull(page: Page, dx: number) {
    const g = await grip(page);
    await page.mouse.move(g.x, g.y);
    await page.mouse.down();
    await page.mouse.move(g.x - dx / 2, g.y, { steps: 3 });
    await page.mouse.move(g.x - dx, g.y, { steps: 3 });
    await page.mouse.up();
  }

  it.each([375, 1280])("at %i px a drag to 0.87 stays closed, on to 0.88 opens; the opening plays 1,920 ms", async (width) => {
    const { id } = await paidBox();
    const { page, clock, context, problems } = await open({ width, motion: true });
    await page.goto(server.origin + orderPath(id));
    await waitFor(clock, shown(page, "blind-box-grip"));
    expect(await text(page, "blind-box-status")).toBe(offer.sealed);
    const { full } = await grip(page);
    await pull(page, full * 0.87);
    await clock.advance(300);
    expect(Number(await page.getByTestId("blind-box-grip").getAttribute("data-progress"))).toBeCloseTo(0.87, 2);
    expect(await revealCalls()).toBe(0);
    // The next drag starts from where the last one rested.
    await pull(page, full * 0.02);
    // Small steps: the opening's own clock starts when the reply arrives.
    await waitFor(clock, async () => (await revealCalls()) === 1, 300, 2);
    await waitFor(clock, async () => (await page.getByTestId("blind-box").getAttribute("data-phase")) === "playing", 300, 2);
    expect(await text(page, "blind-box-status")).toBe(offer.opening);
    expect(await page.evaluate(() => document.activeElement?.getAttribute("data-testid"))).toBe("blind-box-status");
    await clock.advance(1800);
    expect(await page.getByTestId("blind-box-result").count()).toBe(0);
    await clock.advance(200);
    await waitFor(clock, shown(page, "blind-box-result"), 20, 20);
    expect(await text(page, "blind-box-plan")).toBe("Loopback Pro");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("data-testid"))).toBe("blind-box-plan");
    expect(await page.getByTestId("blind-box-result").textContent()).toContain(offer.calendarDuration);
    expect(await page.getByTestId("blind-box-result").textContent()).toContain("100 GiB");
    expect(await text(page, "blind-box-fulfilment")).toBe(offer.pendingDelivery);
    expect(await page.getByTestId("blind-box-view-orders").count()).toBe(1);

    // The replay plays again and Escape ends it at once.
    await page.getByTestId("blind-box-replay").click();
    await waitFor(clock, async () => (await page.getByTestId("blind-box").getAttribute("data-phase")) === "playing", 20, 10);
    await page.keyboard.press("Escape");
    await waitFor(clock, shown(page, "blind-box-result"), 5, 10);
    expect(await revealCalls()).toBe(1);
    expect(problems).toEqual([]);
    await context.close();
  });

  it.each([375, 1280])("at %i px a keyboard activation of the grip opens at once; reduced motion skips the opening and its replay", async (width) => {
    const { id } = await paidBox();
    await service.control("POST", "commerce-orders/order", { id, fulfillment_status: "completed" });
    const { page, clock, context } = await open({ width });
    await page.goto(server.origin + orderPath(id));
    await waitFor(clock, shown(page, "blind-box-grip"));
    await page.screenshot({ path: `${shots}/box-sealed-${width}.png`, fullPage: true });
    await pull(page, (await grip(page)).full * 0.5);
    await clock.advance(100);
    await page.screenshot({ path: `${shots}/box-half-${width}.png`, fullPage: true });
    expect(await revealCalls()).toBe(0);
    await page.getByTestId("blind-box-grip").focus();
    await page.keyboard.press("Enter");
    await waitFor(clock, shown(page, "blind-box-result"), 40, 20);
    expect(await revealCalls()).toBe(1);
    expect(await text(page, "blind-box-fulfilment")).toBe(offer.active);
    expect(await page.getByTestId("blind-box-view-plan").getAttribute("href")).toBe("/dashboard/profile/");
    expect(await page.getByTestId("blind-box-replay").count()).toBe(0);
    await page.screenshot({ path: `${shots}/box-result-${width}.png`, fullPage: true });
    await context.close();
  });

  it("a failed reveal asks to retry and opening again reveals the same order; an order revealed before shows its plan", async () => {
    const { id } = await paidBox();
    const { page, clock, context } = await open();
    await service.control("POST", "fail", { path: `/_proxy/commerce/orders/${id}/reveal`, status: 500, body: JSON.stringify({ error: "boom" }), contentType: "application/json", times: 1 });
    await page.goto(server.origin + orderPath(id));
    await waitFor(clock, shown(page, "blind-box-open"));
    await page.getByTestId("blind-box-open").click();
    await waitFor(clock, shown(page, "blind-box-error"), 40, 20);
    expect(await text(page, "blind-box-error")).toBe(offer.revealError);
    await page.getByTestId("blind-box-open").click();
    await waitFor(clock, shown(page, "blind-box-result"), 40, 20);
    expect(await text(page, "blind-box-plan")).toBe("Loopback Pro");
    await page.reload();
    await waitFor(clock, shown(page, "blind-box-result"));
    expect(await page.getByTestId("blind-box-grip").count()).toBe(0);
    await context.close();
  });

  it("a reveal refused for an ended session goes to sign-in for this order", async () => {
    const { id } = await paidBox();
    const opened = await open();
    const { page, clock, context } = opened;
    await page.goto(server.origin + orderPath(id));
    await waitFor(clock, shown(page, "blind-box-open"));
    await service.control("POST", "panel/revoke", { session: opened.session });
    await page.getByTestId("blind-box-open").click();
    await waitFor(clock, async () => page.url().includes("/login/"));
    expect(page.url()).toBe(server.origin + "/login/?commerce_order=" + id);
    expect(await page.evaluate((k) => localStorage.getItem(k), LocalKeys.authData)).toBe(null);
    await context.close();
  });
});
