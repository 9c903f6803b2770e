import { randomBytes, randomUUID } from "node:crypto";
import { mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { AppTexts } from "@/lib/i18n/app-texts";
import { GuestCheckoutTexts } from "@/lib/i18n/guest-checkout-texts";
import { guestCheckoutKey, LocalKeys } from "@/lib/stored-keys";
import { startFakeService, type FakeService } from "../support/fake-service";
import { pageCoreScript } from "../support/page-core";
import { startExportServer, type ExportServer } from "./export-server";
import { launchChromium, useFakeService } from "./support/chromium";
import { installPageClock, type PageClock } from "./support/page-clock";

const exportRoot = fileURLToPath(new URL("../../out", import.meta.url));
const shots = fileURLToPath(new URL("../../test-results/guest-checkout", import.meta.url));
const t = GuestCheckoutTexts["en-US"];
const en = AppTexts["en-US"];
const ORDERS = "/_proxy/guest-checkout/v1/orders/";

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

interface Opened {
  context: BrowserContext;
  page: Page;
  clock: PageClock;
  problems: string[];
}

/** A visitor without an account, inside the shell (the fake bridge) unless `plain`. */
async function open(init: { width?: number; plain?: boolean; stored?: Record<string, string>; locale?: string } = {}): Promise<Opened> {
  const context = await browser.newContext({ viewport: { width: init.width ?? 1280, height: 900 }, locale: init.locale ?? "en-US", reducedMotion: "reduce" });
  await context.route(/^(?!http:\/\/127\.0\.0\.1:)/, (route) => route.abort());
  await useFakeService(context, service);
  await context.addInitScript((pairs) => {
    if (sessionStorage.getItem("__seeded")) return;
    sessionStorage.setItem("__seeded", "1");
    for (const [k, v] of pairs) localStorage.setItem(k, v);
  }, Object.entries({ [LocalKeys.locale]: init.locale ?? "en-US", ...(init.stored ?? {}) }));
  if (!init.plain) await context.addInitScript(pageCoreScript({ nodes: [] }));
  const page = await context.newPage();
  const problems: string[] = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  const clock = await installPageClock(page);
  return { context, page, clock, problems };
}

const storedCode = (page: Page) => page.evaluate((key) => localStorage.getItem(key), guestCheckoutKey(service.origin));
const orderPolls = async () => (await service.journal()).filter((e) => e.method === "GET" && e.path.startsWith(ORDERS)).length;
const stage = (page: Page) => page.getByTestId("guest-stage").textContent();

/** An order made at the service directly, as another device would have made it. */
async function orderElsewhere(): Promise<string> {
  const id = randomUUID();
  const token = randomBytes(32).toString("base64url");
  const offer = (await service.control("POST", "guest-checkout/settings", {})).offers[0];
  const res = await fetch(service.origin + ORDERS + id, {
    method: "POST",
    headers: { Authorization: "Bearer " + token, "Content-Type": "application/json" },
    body: JSON.stringify({ email: "other@quorvel.test", password: "elsewhere-1", offer, accepted_terms: true }),
  });
  expect(res.status).toBe(201);
  return id + "." + token;
}

async function fillAccount(page: Page, email: string, password: string, confirm = password) {
  await page.getByPlaceholder(en.auth.login.emailPlaceholder, { exact: true }).fill(email);
  await page.getByPlaceholder(en.auth.login.passwordPlaceholder, { exact: true }).fill(password);
  await page.getByPlaceholder(en.auth.login.confirmPasswordPlaceholder, { exact: true }).fill(confirm);
  await page.locator(".guest-terms input").check();
}

describe("guest checkout", () => {
  it.each([1280, 375])("buys as a guest, opens the payment page through the shell and follows the order to active (%i px)", async (width) => {
    const { context, page, clock, problems } = await open({ width });
    await page.goto(server.origin + "/guest-checkout/");
    await expect.poll(() => page.getByTestId("guest-form").isVisible()).toBe(true);
    // The sign-in link carries the chosen plan and period.
    expect(await page.getByTestId("guest-login-link").getAttribute("href")).toBe("/login/?guest_plan=1&guest_cycle=month_price");
    expect(await page.getByRole("radio").allTextContents()).toEqual(["BTCPay", "GMPAY"]);
    await page.getByRole("radio", { name: "GMPAY" }).click();
    await expect.poll(() => page.getByText(t.gmpayHint).count()).toBe(1);
    await page.getByRole("radio", { name: "BTCPay" }).click();
    expect(await page.getByTestId("guest-payable").textContent()).toBe("CN¥10.00");
    await page.screenshot({ path: `${shots}/form-${width}.png`, fullPage: true });

    // Different passwords: nothing is sent, the confirmation takes the focus.
    await fillAccount(page, "guest@quorvel.test", "guest-pass-1", "guest-pass-2");
    await page.getByRole("button", { name: t.submit }).click();
    await expect.poll(() => page.getByTestId("guest-error").textContent()).toBe(en.dashboard.profile.passwordMismatch);
    expect(await page.evaluate(() => document.activeElement?.getAttribute("name"))).toBe("confirm");
    expect(await service.control("GET", "guest-checkout/orders")).toEqual([]);

    await page.getByPlaceholder(en.auth.login.confirmPasswordPlaceholder, { exact: true }).fill("guest-pass-1");
    // From here on the page's time moves only when the test says so.
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 50));
    await page.getByRole("button", { name: t.submit }).click();
    await expect.poll(() => stage(page)).toBe(t.awaiting_payment);
    const [order] = await service.control("GET", "guest-checkout/orders");
    expect(order).toMatchObject({ email: "guest@quorvel.test", stage: "awaiting_payment", coupon_code: null });
    const code = await storedCode(page);
    expect(code?.startsWith(order.id + ".")).toBe(true);
    expect(await page.getByTestId("guest-recovery-code").inputValue()).toBe(code);
    expect(await page.getByRole("tab", { name: t.currentOrder }).count()).toBe(1);
    expect(await page.getByTestId("guest-login-link").getAttribute("href")).toBe("/login/");

    await page.getByTestId("guest-pay").click();
    const opened = () => page.evaluate(() => (window as any).__QUORVEL_FAKE__.calls.filter((c: any) => c.command === "open_checkout_payment").map((c: any) => c.args));
    await expect.poll(opened).toEqual([{ url: "https://127.0.0.1:8443/guest-pay/" + order.id }]);
    await page.screenshot({ path: `${shots}/awaiting-${width}.png`, fullPage: true });

    await service.control("POST", "guest-checkout/stage", { stage: "confirming_payment" });
    const before = await orderPolls();
    await clock.advance(6_900);
    expect(await orderPolls()).toBe(before);
    await clock.advance(100);
    await expect.poll(() => stage(page)).toBe(t.confirming_payment);
    expect(await page.getByTestId("guest-pay").count()).toBe(0);

    await service.control("POST", "guest-checkout/stage", { stage: "completed" });
    await clock.advance(7_000);
    await expect.poll(() => stage(page)).toBe(t.completed);
    expect(await page.getByTestId("guest-signin").getAttribute("href")).toBe("/login/");
    expect(await page.getByTestId("guest-check").count()).toBe(0);
    // A terminal stage ends the polling, focus or not.
    const settled = await orderPolls();
    await clock.advance(21_000);
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await clock.advance(100);
    expect(await orderPolls()).toBe(settled);
    await page.screenshot({ path: `${shots}/completed-${width}.png`, fullPage: true });
    expect(problems).toEqual([]);
    await context.close();
  });

  it("restores an order from its recovery code in the restore tab", async () => {
    const code = await orderElsewhere();
    await service.control("POST", "guest-checkout/stage", { stage: "needs_review", payment_received: true });
    const { context, page, problems } = await open();
    await page.goto(server.origin + "/guest-checkout/#restore-order");
    await expect.poll(() => page.getByRole("tab", { name: t.restore }).getAttribute("aria-selected")).toBe("true");
    const field = page.getByLabel(t.code, { exact: true });

    // Unreadable codes are refused without a request; an unknown one is "missing" from the service.
    const [id, token] = code.split(".");
    for (const bad of [id.replace(/[a-f]/, (c) => c.toUpperCase()) + "." + token, id + "." + token.slice(1), code + ".x"]) {
      await field.fill(bad);
      await page.getByRole("button", { name: t.restore }).click();
      await expect.poll(() => page.getByText(t.missing).count()).toBe(1);
    }
    expect(await orderPolls()).toBe(0);
    await field.fill(randomUUID() + "." + token);
    await page.getByRole("button", { name: t.restore }).click();
    await expect.poll(() => orderPolls()).toBe(1);
    await expect.poll(() => page.getByText(t.missing).count()).toBe(1);

    await field.fill("  " + code + " ");
    await page.getByRole("button", { name: t.restore }).click();
    await expect.poll(() => stage(page)).toBe(t.confirmed);
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe(t.currentOrder);
    expect(await page.evaluate(() => location.hash)).toBe("");
    expect(await page.getByTestId("guest-order-id").textContent()).toBe(id);
    expect(await storedCode(page)).toBe(code);
    expect(await page.getByTestId("guest-check").count()).toBe(0);
    await page.screenshot({ path: `${shots}/restored-1280.png`, fullPage: true });
    expect(problems).toEqual([]);
    await context.close();
  });

  it("starts afresh from a closed order: the stored code goes and the form comes back", async () => {
    const code = await orderElsewhere();
    await service.control("POST", "guest-checkout/stage", { stage: "closed" });
    const { context, page } = await open({ stored: { [guestCheckoutKey(service.origin)]: code } });
    await page.goto(server.origin + "/guest-checkout/");
    await expect.poll(() => stage(page)).toBe(t.closed);
    expect(await page.getByTestId("guest-recovery-code").inputValue()).toBe(code);
    await page.getByTestId("guest-fresh").click();
    await expect.poll(() => page.getByTestId("guest-form").isVisible()).toBe(true);
    expect(await storedCode(page)).toBeNull();
    expect(await page.getByTestId("guest-recovery-code").count()).toBe(0);
    await context.close();
  });

  it("applies a coupon to the chosen method and orders at the quoted amount", async () => {
    const { context, page, problems } = await open({ plain: true });
    await page.goto(server.origin + "/guest-checkout/");
    await expect.poll(() => page.getByTestId("guest-form").isVisible()).toBe(true);
    const coupon = page.getByPlaceholder(en.dashboard.checkout.coupon.placeholder);
    await coupon.fill("NOPE");
    await page.getByTestId("guest-coupon-button").click();
    await expect.poll(() => page.getByText(en.dashboard.checkout.coupon.invalid).count()).toBe(1);

    // A typed code that was never applied stops the submit.
    await fillAccount(page, "coupon@quorvel.test", "coupon-pass");
    await page.getByRole("button", { name: t.submit }).click();
    await expect.poll(() => page.getByText(en.dashboard.checkout.coupon.validate).count()).toBe(1);

    await coupon.fill("SAVE2");
    await page.getByTestId("guest-coupon-button").click();
    await expect.poll(() => page.getByTestId("guest-discount").textContent()).toBe("\u2212\u00a52.00");
    expect(await page.getByTestId("guest-payable").textContent()).toBe("CN¥8.00");
    expect(await page.getByTestId("guest-coupon-button").textContent()).toBe(en.dashboard.checkout.coupon.remove);
    await page.screenshot({ path: `${shots}/coupon-1280.png`, fullPage: true });
    // Another method drops the quote; back on the first, it must be applied again.
    await page.getByRole("radio", { name: "GMPAY" }).click();
    await expect.poll(() => page.getByTestId("guest-discount").count()).toBe(0);
    expect(await coupon.inputValue()).toBe("");
    await page.getByRole("radio", { name: "BTCPay" }).click();
    await coupon.fill("SAVE2");
    await page.getByTestId("guest-coupon-button").click();
    await expect.poll(() => page.getByTestId("guest-discount").count()).toBe(1);

    await page.getByRole("button", { name: t.submit }).click();
    await expect.poll(() => stage(page)).toBe(t.awaiting_payment);
    const [order] = await service.control("GET", "guest-checkout/orders");
    expect(order).toMatchObject({ coupon_code: "SAVE2", offer: { amount_minor: 800, discount_minor: 200 } });
    expect(problems).toEqual([]);
    await context.close();
  });

  it("after a lost creation reply, shows the order once a poll finds it and clears the error", async () => {
    const id = randomUUID();
    const token = randomBytes(32).toString("base64url");
    const { context, page, clock } = await open({ stored: { [guestCheckoutKey(service.origin)]: id + "." + token } });
    await page.goto(server.origin + "/guest-checkout/");
    // The stored code has no order yet: its first poll is a 404, and the form shows.
    await expect.poll(() => page.getByTestId("guest-form").isVisible()).toBe(true);
    await fillAccount(page, "lost@quorvel.test", "lost-reply-1");
    await service.control("POST", "fail", { path: ORDERS + id, method: "POST", status: 502, times: 1 });
    await page.getByRole("button", { name: t.submit }).click();
    await expect.poll(() => page.getByTestId("guest-error").textContent()).toBe(t.failed);
    expect(await storedCode(page)).toBe(id + "." + token);
    // The service made the order after all; the page only lost the reply.
    const offer = (await service.control("POST", "guest-checkout/settings", {})).offers[0];
    const made = await fetch(service.origin + ORDERS + id, {
      method: "POST",
      headers: { Authorization: "Bearer " + token, "Content-Type": "application/json" },
      body: JSON.stringify({ email: "lost@quorvel.test", password: "lost-reply-1", offer, accepted_terms: true }),
    });
    expect(made.status).toBe(201);
    // Coming back into focus (as from the payment page) polls at once.
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await clock.advance(100);
    await expect.poll(() => stage(page)).toBe(t.awaiting_payment);
    expect(await page.getByTestId("guest-error").count()).toBe(0);
    await context.close();
  });

  it("speaks the page's locale: simplified Chinese texts and the yen amounts", async () => {
    const zh = GuestCheckoutTexts["zh-CN"];
    const { context, page } = await open({ width: 375, locale: "zh-CN" });
    await page.goto(server.origin + "/guest-checkout/");
    await expect.poll(() => page.getByTestId("guest-form").isVisible()).toBe(true);
    expect(await page.locator("h1").textContent()).toBe(zh.checkoutTitle);
    expect(await page.getByRole("tab", { name: zh.title }).getAttribute("aria-selected")).toBe("true");
    expect(await page.getByRole("button", { name: zh.submit }).count()).toBe(1);
    expect(await page.getByTestId("guest-payable").textContent()).toBe("¥10.00");
    await page.screenshot({ path: `${shots}/form-zh-375.png`, fullPage: true });
    await context.close();
  });

  it("without an offer in CNY opens on the restore tab, and its purchase tab says unavailable", async () => {
    await service.control("POST", "guest-checkout/settings", { currency: "USD" });
    const { context, page } = await open();
    await page.goto(server.origin + "/guest-checkout/");
    await expect.poll(() => page.getByRole("tab", { name: t.restore }).getAttribute("aria-selected")).toBe("true");
    await page.getByRole("tab", { name: t.title }).click();
    await expect.poll(() => page.getByTestId("guest-unavailable").textContent()).toBe(t.unavailable);
    await context.close();
  });
});

describe("landing page button", () => {
  it.each([
    ["no offer and no stored order: no button", false, false, null],
    ["an offer: the checkout's title", true, false, t.title],
    ["a stored order: order details", false, true, en.dashboard.orders.detail.title],
    ["both: order details", true, true, en.dashboard.orders.detail.title],
  ] as const)("%s", async (_name, offer, stored, label) => {
    await service.control("POST", "guest-checkout/settings", { available: offer });
    const code = stored ? randomUUID() + "." + randomBytes(32).toString("base64url") : null;
    const { context, page } = await open({ plain: true, width: 375, stored: code ? { [guestCheckoutKey(service.origin)]: code } : {} });
    await page.goto(server.origin + "/");
    await expect.poll(() => page.getByTestId("website-sign-in").isVisible()).toBe(true);
    await expect.poll(async () => (await service.journal()).some((e) => e.path === "/_proxy/guest-checkout/v1/offer")).toBe(true);
    const button = page.getByTestId("guest-checkout-button");
    if (label === null) {
      // Give the reply its chance to draw before saying there is nothing.
      await page.waitForTimeout(200);
      expect(await button.count()).toBe(0);
    } else {
      await expect.poll(() => button.textContent()).toBe(label);
      if (offer && !stored) {
        await page.screenshot({ path: `${shots}/landing-375.png` });
        await button.click();
        await expect.poll(() => page.url()).toBe(server.origin + "/guest-checkout/");
      }
    }
    await context.close();
  });
});
