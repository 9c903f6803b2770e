import { mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { formatCutoff } from "@/lib/commerce/money";
import { CommerceOfferTexts } from "@/lib/i18n/commerce-offer-texts";
import { StoreTexts, TrafficPickerTexts } from "@/lib/i18n/store-texts";
import { commerceCheckoutKey, LocalKeys, WindowEvents } from "@/lib/stored-keys";
import { startFakeService, type FakeService } from "../support/fake-service";
import { pageCoreScript } from "../support/page-core";
import { startExportServer, type ExportServer } from "./export-server";
import { launchChromium, useFakeService } from "./support/chromium";
import { installPageClock, type PageClock } from "./support/page-clock";
import { waitFor } from "./support/signed-in";

const exportRoot = fileURLToPath(new URL("../../out", import.meta.url));
const shots = fileURLToPath(new URL("../../test-results/store", import.meta.url));
const s = StoreTexts["en-US"];
const pt = TrafficPickerTexts["en-US"];
const o = CommerceOfferTexts["en-US"];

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

// Signed panel requests carry the page's time, so the page clock starts at the real time (on a whole minute).
const START = Math.floor(Date.now() / 60_000) * 60_000;
const GIB = 1_073_741_824;
const proof = "c".repeat(64);
const ids = {
  code: "0a000000-0000-4000-8000-000000000001",
  pack: "0a000000-0000-4000-8000-000000000002",
  tiered: "0a000000-0000-4000-8000-000000000003",
  box: "0a000000-0000-4000-8000-000000000004",
  other: "0a000000-0000-4000-8000-000000000005",
};
const channels = {
  card: "c0000000-0000-4000-8000-000000000001",
  test: "c0000000-0000-4000-8000-000000000002",
  broken: "c0000000-0000-4000-8000-000000000003",
};

const code = (extra: Record<string, unknown> = {}) => ({
  id: ids.code,
  kind: "digital",
  name: "Gift code",
  revision: 2,
  amount_minor: 1000,
  currency: "USD",
  stock_unlimited: false,
  stock_available: 12,
  instructions: "Redeem on the website.\nOne code per account.",
  payment_channels: [
    { id: channels.test, label: "Test wallet", sandbox: true },
    { id: channels.card, label: "Card", sandbox: false, fee: { fixed_minor: 30, basis_points: 290 } },
    { id: channels.broken, label: "Broken", sandbox: false, fee: null },
  ],
  ...extra,
});
const pack = (cycleEnd: number, extra: Record<string, unknown> = {}) => ({
  id: ids.pack,
  kind: "traffic",
  name: "10 GiB pack",
  revision: 1,
  amount_minor: 500,
  currency: "USD",
  traffic_quote: { cycle_ends_at_ms: cycleEnd, proof },
  details: { traffic_bytes: 10 * GIB, expiry_rule: "current_cycle", stackable: false, allowed_plan_ids: [1, 2, 77] },
  ...extra,
});
const tiered = (cycleEnd: number) => ({
  id: ids.tiered,
  kind: "traffic",
  name: "Traffic by the GiB",
  revision: 4,
  amount_minor: 100,
  currency: "USD",
  traffic_quote: { cycle_ends_at_ms: cycleEnd, proof },
  details: {
    traffic_bytes: GIB,
    expiry_rule: "current_cycle",
    stackable: true,
    allowed_plan_ids: [1],
    custom_pricing: { max_gb: 100, tiers: [{ min_gb: 10, unit_amount_minor: 80 }, { min_gb: 50, unit_amount_minor: 60 }] },
  },
});
const blindBox = () => ({
  id: ids.box,
  kind: "blind_box",
  name: "Mystery plan",
  revision: 1,
  amount_minor: 990,
  currency: "USD",
  after_sales: "Opened boxes are not refunded.",
  details: {
    candidates: [
      { name: "Loopback Pro", traffic_bytes: 100 * GIB, period: "quarter_price", weight: 9_999_999, panel_plan_id: 2 },
      { name: "Loopback Max", traffic_bytes: 1536 * 1_048_576, cycle_days: 30, weight: 1, panel_plan_id: 1 },
    ],
    per_buyer_limit: 2,
    starts_at_ms: Date.UTC(2026, 0, 2, 3, 4),
    ends_at_ms: Date.UTC(2026, 11, 31, 23, 59),
  },
});

interface Opened {
  context: BrowserContext;
  page: Page;
  clock: PageClock;
  problems: string[];
}

beforeEach(async () => {
  await service.control("POST", "reset");
  await service.control("POST", "middleware/config", { commerceAvailable: true });
  await service.control("POST", "panel/family", { family: "xboard" });
});

/** A signed-in page; in the shell (the fake bridge relaying to the fake service) unless `plain`. */
async function open(init: { width?: number; plain?: boolean; stored?: [string, string][] } = {}): Promise<Opened> {
  const session = await service.control("POST", "panel/session", {});
  const auth = session.auth_data;
  const context = await browser.newContext({ viewport: { width: init.width ?? 1280, height: 800 }, locale: "en-US", reducedMotion: "reduce", timezoneId: "UTC" });
  await context.route(/^(?!https?:\/\/127\.0\.0\.1:|blob:)/, (route) => route.abort());
  await useFakeService(context, service);
  const values: [string, string][] = [
    [LocalKeys.locale, "en-US"],
    [LocalKeys.authData, auth],
    [LocalKeys.token, String(auth).replace(/^Bearer /, "")],
    [LocalKeys.authStorage, JSON.stringify({ state: { isAuthenticated: true }, version: 0 })],
    ...(init.stored ?? []),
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
  const clock = await installPageClock(page, START);
  return { context, page, clock, problems };
}


const visible = (page: Page, id: string) => async () => (await page.getByTestId(id).count()) > 0;
const text = (page: Page, id: string) => page.getByTestId(id).first().textContent();
const journal = () => service.journal() as Promise<any[]>;
const checkouts = async () => (await journal()).filter((e) => e.path === "/_proxy/commerce/checkout");
const productLoads = async () => (await journal()).filter((e) => e.path === "/_proxy/commerce/products").length;
const imageLoads = async (productId: string) => (await journal()).filter((e) => e.path.startsWith("/_proxy/commerce/product-images/" + productId + "/")).length;
const pendingKeyFor = (productId: string) => commerceCheckoutKey(service.origin, productId);
const storedPending = (page: Page, productId: string) => page.evaluate((k) => localStorage.getItem(k), pendingKeyFor(productId));

async function setCatalogue(products: unknown[], extra: Record<string, unknown> = {}) {
  await service.control("POST", "commerce/catalogue", { products, ...extra });
}

async function cover(productId: string, body: Record<string, unknown> = {}): Promise<string> {
  return (await service.control("POST", "commerce-images/image", { product_id: productId, ...body })).image_path;
}

describe("store", () => {
  it.each([375, 1280])("catalogue at %i px: categories replace the address, cards link with their kind, covers load near the viewport", async (width) => {
    const fillers = Array.from({ length: 6 }, (_, i) => code({ id: `0b000000-0000-4000-8000-00000000000${i}`, name: `Code ${i + 1}`, stock_unlimited: i === 0, stock_available: i - 1 }));
    const far = "0b000000-0000-4000-8000-000000000009";
    await setCatalogue([
      code({ image_path: await cover(ids.code) }),
      pack(START + 86_400_000, { image_path: await cover(ids.other) }),
      tiered(START + 86_400_000),
      blindBox(),
      ...fillers,
      code({ id: far, name: "Far away", image_path: await cover(far, { from: [200, 40, 40] }) }),
    ]);
    const { page, clock, context, problems } = await open({ width });
    await page.goto(server.origin + "/dashboard/plan/");
    await page.goto(server.origin + "/dashboard/store/");
    await waitFor(clock, visible(page, "store-grid"));
    expect(await page.getByTestId("store-card").count()).toBe(11);
    expect(await text(page, "page-title")).toBe(s.title);
    // The history link is in the page on narrow windows, in the header on wide ones.
    expect(await page.getByTestId("store-order-history").count()).toBe(width < 768 ? 1 : 0);
    expect(await page.getByTestId("header-order-history").count()).toBe(width < 768 ? 0 : 1);
    const card = (id: string) => page.locator(`[data-testid="store-card"][data-product-id="${id}"]`);
    expect(await card(ids.code).getByTestId("store-stock").textContent()).toBe("In stock 12");
    expect(await card(fillers[0].id).getByTestId("store-stock").textContent()).toBe("In stock ∞");
    expect(await card(fillers[1].id).getByTestId("store-stock").textContent()).toBe("In stock 0");
    expect(await card(ids.tiered).getByTestId("store-card-price").textContent()).toBe("$1.00 / GiB");
    expect(await card(ids.pack).getByTestId("store-stock").count()).toBe(0);
    // Through the shell the cover is an object address; a path naming another product is never fetched.
    await waitFor(clock, async () => (await card(ids.code).getByTestId("cover-image").count()) === 1);
    expect(await card(ids.code).getByTestId("cover-image").getAttribute("src")).toMatch(/^blob:/);
    expect(await card(ids.pack).getByTestId("cover-drawn").getAttribute("data-art")).toBe("traffic");
    expect(await card(ids.box).getByTestId("cover-drawn").getAttribute("data-art")).toBe("blind_box");
    expect(await imageLoads(ids.other)).toBe(0);
    if (width === 375) {
      // The last card is far below: nothing is fetched until it comes near.
      expect(await imageLoads(far)).toBe(0);
      await card(far).scrollIntoViewIfNeeded();
      await waitFor(clock, async () => (await card(far).getByTestId("cover-image").count()) === 1);
      expect(await imageLoads(far)).toBe(1);
      await page.evaluate(() => document.querySelector(".dash-scroll")?.scrollTo({ top: 0 }));
    }
    await page.screenshot({ path: `${shots}/catalogue-${width}.png`, fullPage: true });

    const entries = await page.evaluate(() => window.history.length);
    await page.getByRole("tab", { name: s.trafficPacks }).click();
    await waitFor(clock, async () => page.url().endsWith("/dashboard/store/?kind=traffic"));
    await waitFor(clock, async () => (await page.getByTestId("store-card").count()) === 2);
    await page.getByRole("tab", { name: s.blindBoxes }).click();
    await waitFor(clock, async () => page.url().endsWith("?kind=blind_box"));
    expect(await page.evaluate(() => window.history.length)).toBe(entries);
    expect(await card(ids.box).getAttribute("href")).toBe(`/dashboard/store/?id=${ids.box}&kind=blind_box`);
    await card(ids.box).click();
    await waitFor(clock, visible(page, "offer-details"));
    expect(await text(page, "page-title")).toBe("Mystery plan");
    expect(await page.getByTestId("candidate-chance").allTextContents()).toEqual(["100%", "< 0.0001%"]);
    expect(await page.getByTestId("candidate").nth(0).textContent()).toContain(o.calendarDuration + "3 months");
    expect(await page.getByTestId("candidate").nth(1).textContent()).toContain(o.duration + "30 days");
    expect(await page.getByTestId("candidate").nth(1).textContent()).toContain("1,536 MiB");
    expect(await text(page, "sale-window")).toBe(o.saleWindow + "01/02/2026, 03:04 – 12/31/2026, 23:59 UTC");
    expect(await page.getByTestId("offer-details").textContent()).toContain(o.newOrExpired);
    expect(await text(page, "terms")).toBe(s.terms + "Opened boxes are not refunded.");
    await page.screenshot({ path: `${shots}/blind-box-${width}.png`, fullPage: true });
    await page.getByTestId("store-back").click();
    await waitFor(clock, async () => page.url().endsWith("/dashboard/store/?kind=blind_box"));
    expect(problems).toEqual([]);
    await context.close();
  });

  it("a plain browser uses the cover's address directly; a cover of another type shows the drawing in the shell", async () => {
    const path = await cover(ids.code);
    const svg = await cover(ids.other, { type: "image/svg+xml", text: "<svg xmlns='http://www.w3.org/2000/svg'/>" });
    await setCatalogue([code({ image_path: path }), code({ id: ids.other, name: "Vector", image_path: svg })]);
    const plain = await open({ plain: true });
    await plain.page.goto(server.origin + "/dashboard/store/");
    await waitFor(plain.clock, visible(plain.page, "cover-image"));
    expect(await plain.page.getByTestId("cover-image").first().getAttribute("src")).toBe(service.origin + path);
    expect(await plain.page.getByTestId("cover-image").first().getAttribute("referrerpolicy")).toBe("no-referrer");
    await plain.context.close();

    const shell = await open();
    await shell.page.goto(server.origin + "/dashboard/store/");
    await waitFor(shell.clock, async () => (await imageLoads(ids.other)) >= 1 && (await shell.page.getByTestId("cover-image").count()) === 1);
    const vector = shell.page.locator(`[data-product-id="${ids.other}"]`);
    await waitFor(shell.clock, async () => (await vector.getByTestId("cover-drawn").count()) === 1);
    expect(await vector.getByTestId("cover-image").count()).toBe(0);
    expect(shell.problems).toEqual([]);
    await shell.context.close();
  });

  it("a lost checkout reply leaves the record; the next click resends the same request and one order exists", async () => {
    await setCatalogue([code()]);
    await service.control("POST", "commerce/lose-checkout-replies", { times: 1 });
    const { page, clock, context, problems } = await open();
    await page.goto(server.origin + `/dashboard/store/?id=${ids.code}&kind=all`);
    await waitFor(clock, visible(page, "store-checkout"));
    // The card channel is the default (the first not marked sandbox): 2.9 % plus 30 on 10.00.
    expect(await text(page, "store-total")).toBe("$10.59");
    expect(await text(page, "store-fee")).toBe("Handling fee$0.59");
    expect(await page.getByRole("radio", { name: /Broken/ }).isDisabled()).toBe(true);
    expect(await page.getByText(s.paymentUnavailable).count()).toBe(1);
    await page.getByRole("radio", { name: /Test wallet/ }).click();
    await waitFor(clock, visible(page, "store-sandbox"));
    expect(await text(page, "store-total")).toBe("$10.00");
    await page.getByRole("radio", { name: /Card/ }).click();
    await waitFor(clock, async () => (await page.getByTestId("store-sandbox").count()) === 0);
    await page.screenshot({ path: `${shots}/product-1280.png`, fullPage: true });

    // Two presses in one go send one request.
    await page.getByTestId("store-checkout").evaluate((button: HTMLButtonElement) => {
      button.click();
      button.click();
    });
    await waitFor(clock, visible(page, "store-message"));
    expect(await text(page, "store-message")).toBe(s.createFailed);
    expect(await checkouts()).toHaveLength(1);
    const stored = JSON.parse((await storedPending(page, ids.code))!);
    expect(stored).toMatchObject({ revision: 2, payment_channel: channels.card, fee_minor: 59 });
    expect(await text(page, "store-checkout")).toBe(s.resuming);
    // The choice is locked to the stored record.
    expect(await page.getByRole("radio", { name: /Card/ }).isDisabled()).toBe(true);

    await page.getByTestId("store-checkout").click();
    await waitFor(clock, async () => page.url().includes("/dashboard/order/?source=commerce&id="));
    const orders = await service.control("GET", "commerce/orders");
    expect(orders).toHaveLength(1);
    expect(orders[0]).toMatchObject({ request_id: stored.request_id, payment_channel: channels.card, fee_minor: 59, revision: 2 });
    expect(new URL(page.url()).searchParams.get("id")).toBe(orders[0].id);
    const sent = await checkouts();
    expect(sent.map((e) => e.commerce)).toEqual([
      { checkout: "created", order_id: orders[0].id, replyLost: true },
      { checkout: "repeated", order_id: orders[0].id },
    ]);
    expect(sent[1].target).toContain("payment_channel=" + channels.card);
    expect(await storedPending(page, ids.code)).toBeNull();
    expect(problems).toEqual([]);
    await context.close();
  });

  it("a listed refusal releases the record and reloads the store; a record of another tab is shown before anything is sent", async () => {
    await setCatalogue([code()]);
    const other = { request_id: "9d3b8a1e-5f2c-4b7a-8e6d-1c2b3a4f5e6d", revision: 2, payment_channel: channels.test };
    const { page, clock, context, problems } = await open({ stored: [[pendingKeyFor(ids.other), "{}"]] });
    await page.goto(server.origin + `/dashboard/store/?id=${ids.code}`);
    await waitFor(clock, visible(page, "store-checkout"));
    await service.control("POST", "fail", { path: "/_proxy/commerce/checkout", status: 409, body: JSON.stringify({ error: "quote_changed" }), contentType: "application/json", times: 1 });
    const loads = await productLoads();
    await page.getByTestId("store-checkout").click();
    await waitFor(clock, visible(page, "store-message"));
    expect(await text(page, "store-message")).toBe(s.offerChanged);
    expect(await storedPending(page, ids.code)).toBeNull();
    expect(await text(page, "store-checkout")).toBe(s.checkout);
    await waitFor(clock, async () => (await productLoads()) > loads);

    // Another tab stores its own record meanwhile: the click shows it and sends nothing.
    await page.evaluate(([k, v]) => localStorage.setItem(k, v), [pendingKeyFor(ids.code), JSON.stringify(other)]);
    const before = (await checkouts()).length;
    await page.getByTestId("store-checkout").click();
    await waitFor(clock, async () => (await text(page, "store-checkout")) === s.resuming);
    expect(await page.getByRole("radio", { name: /Test wallet/ }).getAttribute("data-state")).toBe("checked");
    expect(await text(page, "store-total")).toBe("$10.00");
    expect(await text(page, "store-recover-help")).toBe(s.recoverHelp);
    await clock.advance(500);
    expect((await checkouts()).length).toBe(before);
    await page.getByTestId("store-checkout").click();
    await waitFor(clock, async () => page.url().includes("source=commerce"));
    const orders = await service.control("GET", "commerce/orders");
    expect(orders).toMatchObject([{ request_id: other.request_id, payment_channel: channels.test }]);
    expect(problems).toEqual([]);
    await context.close();
  });

  it.each([375, 1280])("traffic picker at %i px: levels, hints, field rules and the order it makes", async (width) => {
    await setCatalogue([tiered(START + 7 * 86_400_000)]);
    const { page, clock, context, problems } = await open({ width });
    await page.goto(server.origin + `/dashboard/store/?id=${ids.tiered}&kind=traffic`);
    await waitFor(clock, visible(page, "traffic-picker"));
    await waitFor(clock, async () => (await text(page, "eligible-plans")) === o.eligiblePlans + "Loopback Monthly");
    const field = page.getByTestId("picker-field");
    expect(await text(page, "picker-range")).toBe("1 – 100 GiB");
    expect(await page.getByTestId("picker-minus").isDisabled()).toBe(true);
    expect(await page.getByTestId("picker-level").allTextContents()).toEqual(["1–9 GiB" + pt.per + " $1.00", "10–49 GiB" + pt.per + " $0.80", "50–100 GiB" + pt.per + " $0.60"]);
    await field.fill("9");
    await waitFor(clock, async () => (await text(page, "store-total")) === "$9.00");
    expect(await text(page, "picker-next")).toBe("Add 1 GiB for $0.80 / GiB on the entire order");
    expect(await text(page, "store-quantity")).toBe(pt.quantity + "9 GiB × $1.00");
    await page.getByTestId("picker-plus").click();
    await waitFor(clock, async () => (await text(page, "store-total")) === "$8.00");
    expect(await text(page, "store-saving")).toBe(pt.saved + " $2.00");
    expect(await page.getByTestId("picker-level").nth(1).getAttribute("aria-pressed")).toBe("true");
    await page.getByTestId("picker-level").nth(2).click();
    await waitFor(clock, async () => (await text(page, "store-total")) === "$30.00");
    expect(await text(page, "picker-next")).toBe(pt.best);
    expect(await page.getByTestId("picker-slider").inputValue()).toBe("50");
    // Letters are refused as typed; a number out of range has no quote.
    await field.fill("");
    await field.pressSequentially("1a0");
    expect(await field.inputValue()).toBe("10");
    await field.fill("101");
    await waitFor(clock, visible(page, "picker-invalid"));
    expect(await field.getAttribute("aria-invalid")).toBe("true");
    expect(await text(page, "store-blocked")).toBe(pt.invalid);
    expect(await page.getByTestId("picker-plus").isDisabled()).toBe(true);
    await field.fill("012");
    await field.blur();
    expect(await field.inputValue()).toBe("12");
    await page.screenshot({ path: `${shots}/traffic-${width}.png`, fullPage: true });
    await page.getByTestId("store-checkout").click();
    await waitFor(clock, async () => page.url().includes("source=commerce"));
    const [order] = await service.control("GET", "commerce/orders");
    expect(order).toMatchObject({ traffic_gb: 12, revision: 4, payment_channel: null, fee_minor: 0 });
    expect(problems).toEqual([]);
    await context.close();
  });

  it("the cycle cutoff: the button gives way when the cycle ends, also beyond the longest timer", async () => {
    const longest = 2_147_483_647;
    await setCatalogue([pack(START + 60_000)]);
    const { page, clock, context, problems } = await open();
    await page.goto(server.origin + `/dashboard/store/?id=${ids.pack}`);
    await waitFor(clock, visible(page, "store-checkout"));
    expect(await text(page, "store-cutoff")).toBe(o.cutoff + formatCutoff(START + 60_000, "en-US"));
    expect(await page.getByTestId("offer-details").textContent()).toContain(o.quota + "10 GiB");
    expect(await page.getByTestId("offer-details").textContent()).toContain(o.cantStack);
    // Plan 77 is not in the panel's list.
    await waitFor(clock, async () => (await text(page, "eligible-plans")) === o.eligiblePlans + "Loopback Monthly, Loopback Pro" + o.planNameUnavailable);
    await clock.advance(61_000);
    await waitFor(clock, visible(page, "store-blocked"));
    expect(await text(page, "store-blocked")).toBe(o.cutoffPassed);
    await context.close();

    // A cycle end further away than a timer can wait: nothing happens early, and the line comes on time.
    await setCatalogue([pack(START + longest + 30_000)]);
    const far = await open();
    await far.page.goto(server.origin + `/dashboard/store/?id=${ids.pack}`);
    await waitFor(far.clock, visible(far.page, "store-checkout"));
    await far.clock.advance(1000);
    expect(await far.page.getByTestId("store-checkout").count()).toBe(1);
    await far.page.clock.fastForward(longest - 5_000);
    await far.clock.advance(100);
    expect(await far.page.getByTestId("store-checkout").count()).toBe(1);
    await far.clock.advance(40_000);
    await waitFor(far.clock, visible(far.page, "store-blocked"));
    expect(await text(far.page, "store-blocked")).toBe(o.cutoffPassed);
    expect([...problems, ...far.problems]).toEqual([]);
    await far.context.close();
  });

  it("plans shortcuts and the more page's store card follow the catalogue", async () => {
    await setCatalogue([blindBox(), code()]);
    const { page, clock, context, problems } = await open({ width: 375 });
    await page.goto(server.origin + "/dashboard/plan/");
    await waitFor(clock, visible(page, "plans-blind-box-link"));
    expect(await page.getByTestId("plans-store-link").getAttribute("href")).toBe("/dashboard/store/");
    expect(await page.getByTestId("plans-blind-box-link").getAttribute("href")).toBe("/dashboard/store/?kind=blind_box");
    await page.goto(server.origin + "/dashboard/more/");
    await waitFor(clock, async () => (await page.locator(".store-shortcut-card").count()) === 1);
    expect(await page.locator(".store-shortcut-card").textContent()).toBe(s.title);
    await page.screenshot({ path: `${shots}/more-375.png`, fullPage: true });

    // Only a blind box that cannot be bought: neither link; commerce off: no card and no request.
    await setCatalogue([{ ...blindBox(), after_sales: "" }]);
    await page.goto(server.origin + "/dashboard/plan/");
    await waitFor(clock, visible(page, "plan-card"));
    await clock.advance(500);
    expect(await page.getByTestId("plans-store-slot").count()).toBe(0);
    await service.control("POST", "middleware/config", { commerceAvailable: false });
    await service.control("DELETE", "journal");
    await page.goto(server.origin + "/dashboard/more/");
    await waitFor(clock, visible(page, "more-grid"));
    await clock.advance(500);
    expect(await page.locator(".store-shortcut-card").count()).toBe(0);
    expect(await productLoads()).toBe(0);
    await page.goto(server.origin + "/dashboard/store/");
    await waitFor(clock, visible(page, "store-empty"));
    expect(await text(page, "store-empty")).toBe(s.catalogEmpty);
    expect(problems).toEqual([]);
    await context.close();
  });

  it("a failed load shows the failure with Retry, and an unknown product its own line", async () => {
    await setCatalogue([code()]);
    await service.control("POST", "fail", { path: "/_proxy/commerce/products", status: 500, body: "{}", contentType: "application/json", times: 1 });
    const { page, clock, context } = await open({ width: 375 });
    await page.goto(server.origin + "/dashboard/store/");
    await waitFor(clock, visible(page, "store-failed"));
    expect(await text(page, "store-failed")).toContain(s.catalogFailed);
    await page.getByTestId("store-retry").click();
    await waitFor(clock, visible(page, "store-grid"));
    await page.goto(server.origin + "/dashboard/store/?id=0f000000-0000-4000-8000-00000000dead&kind=digital");
    await waitFor(clock, visible(page, "product-missing"));
    expect(await text(page, "product-missing")).toBe(s.productUnavailable);
    expect(await page.getByTestId("store-back").getAttribute("href")).toBe("/dashboard/store/?kind=digital");
    await context.close();
  });

  it("another account's session rebuilds the page: nothing shown for the old one stays; the title follows the locale", async () => {
    await setCatalogue([code()]);
    const { page, clock, context, problems } = await open({ stored: [[LocalKeys.locale, "zh-CN"]] });
    await page.goto(server.origin + `/dashboard/store/?id=${ids.code}`);
    await waitFor(clock, visible(page, "store-checkout"));
    expect(await text(page, "store-checkout")).toBe(StoreTexts["zh-CN"].checkout);
    await service.control("POST", "fail", { path: "/_proxy/commerce/checkout", status: 409, body: JSON.stringify({ error: "stock_unavailable" }), contentType: "application/json", times: 1 });
    await page.getByTestId("store-checkout").click();
    await waitFor(clock, visible(page, "store-message"));
    expect(await text(page, "store-message")).toBe(StoreTexts["zh-CN"].outOfStock);
    const next = await service.control("POST", "panel/session", {});
    const loads = await productLoads();
    await page.evaluate(([k, v, event]) => {
      localStorage.setItem(k, v);
      window.dispatchEvent(new Event(event));
    }, [LocalKeys.authData, next.auth_data, WindowEvents.authChanged]);
    await waitFor(clock, async () => (await productLoads()) > loads && (await page.getByTestId("store-checkout").count()) === 1);
    expect(await page.getByTestId("store-message").count()).toBe(0);
    await page.goto(server.origin + "/dashboard/store/");
    await waitFor(clock, visible(page, "store-grid"));
    expect(await text(page, "page-title")).toBe("商品中心");
    expect(problems).toEqual([]);
    await context.close();
  });
});
