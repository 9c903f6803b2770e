import { describe, expect, it } from "vitest";
import { checkoutRefusal, checkoutView, differsFromScreen, MAX_TIMER_MS, orderIdOf, recheckDelay, typedQuantity } from "@/components/store/checkout-rules";
import { levelRange } from "@/components/store/traffic-picker";
import { isCoverType } from "@/components/store/product-cover";
import { readCatalogue } from "@/components/store/use-catalogue";
import { CommerceError } from "@/lib/commerce/client";
import { formatCutoff, formatSaleWindow, quoteTraffic } from "@/lib/commerce/money";
import type { PendingCheckout } from "@/lib/commerce/pending";
import { acceptedImagePath, commerceOrderHref, isPurchasable, productHref, storeHref, storeShortcuts, type Product } from "@/lib/commerce/products";

const GIB = 1_073_741_824;
const id = "0b6f3a52-1c1e-4f7a-9f55-2a8d7e1c9b10";
const hash = "a".repeat(64);
const proof = "b".repeat(64);
const later = Date.UTC(2027, 0, 1);
const now = Date.UTC(2026, 5, 1);

const traffic = (details: Record<string, unknown> = {}, extra: Partial<Product> = {}): Product => ({
  id,
  kind: "traffic",
  name: "Pack",
  revision: 3,
  amount_minor: 100,
  currency: "USD",
  traffic_quote: { cycle_ends_at_ms: later, proof },
  details: { traffic_bytes: GIB, expiry_rule: "current_cycle", stackable: true, allowed_plan_ids: [1, 2], ...details },
  ...extra,
});
const priced = (extra: Partial<Product> = {}) =>
  traffic({ custom_pricing: { max_gb: 100, tiers: [{ min_gb: 10, unit_amount_minor: 80 }, { min_gb: 50, unit_amount_minor: 60 }] } }, extra);
const candidate = (extra: Record<string, unknown> = {}) => ({ name: "Pro", traffic_bytes: GIB, period: "month_price", weight: 1, panel_plan_id: 4, ...extra });
const box = (details: Record<string, unknown> = {}, extra: Partial<Product> = {}): Product => ({
  id,
  kind: "blind_box",
  name: "Box",
  revision: 1,
  amount_minor: 500,
  currency: "USD",
  after_sales: "No refunds after opening.",
  details: { candidates: [candidate(), candidate({ name: "Max", cycle_days: 30, period: undefined })], per_buyer_limit: 1, starts_at_ms: 1, ends_at_ms: later, ...details },
  ...extra,
});
const digital = (extra: Partial<Product> = {}): Product => ({ id, kind: "digital", name: "Code", revision: 1, amount_minor: 1000, currency: "USD", ...extra });

describe("isPurchasable", () => {
  it.each<[string, Product, boolean]>([
    ["a general product", digital(), true],
    ["a fixed traffic pack", traffic(), true],
    ["a custom-priced pack of one GiB", priced(), true],
    ["custom pricing on a pack that is not one GiB", traffic({ traffic_bytes: 2 * GIB, custom_pricing: { max_gb: 10, tiers: [] } }), false],
    ["custom pricing whose base price is 1", priced({ amount_minor: 1 }), false],
    ["a tier above the maximum", traffic({ custom_pricing: { max_gb: 40, tiers: [{ min_gb: 50, unit_amount_minor: 60 }] } }), false],
    ["a maximum whose byte size is not exact", traffic({ custom_pricing: { max_gb: 8_388_608, tiers: [] } }), false],
    ["the largest exact maximum", traffic({ custom_pricing: { max_gb: 8_388_607, tiers: [] } }), true],
    ["a tier not cheaper than the one before", traffic({ custom_pricing: { max_gb: 100, tiers: [{ min_gb: 10, unit_amount_minor: 80 }, { min_gb: 20, unit_amount_minor: 80 }] } }), false],
    ["21 tiers", traffic({ custom_pricing: { max_gb: 100, tiers: Array.from({ length: 21 }, (_, i) => ({ min_gb: i + 2, unit_amount_minor: 99 - i })) } }), false],
    ["another expiry rule", traffic({ expiry_rule: "fixed_days" }), false],
    ["repeated plan ids", traffic({ allowed_plan_ids: [1, 1] }), false],
    ["no plan ids", traffic({ allowed_plan_ids: [] }), false],
    ["101 plan ids", traffic({ allowed_plan_ids: Array.from({ length: 101 }, (_, i) => i + 1) }), false],
    ["a plan id of 0", traffic({ allowed_plan_ids: [0] }), false],
    ["stacking not a boolean", traffic({ stackable: "yes" }), false],
    ["a blind box", box(), true],
    ["a blind box with blank after-sales terms", box({}, { after_sales: "  \n " }), false],
    ["a blind box of one candidate", box({ candidates: [candidate()] }), false],
    ["a candidate with a blank name", box({ candidates: [candidate(), candidate({ name: " " })] }), false],
    ["a candidate with both days and a period", box({ candidates: [candidate(), candidate({ cycle_days: 30 })] }), false],
    ["a candidate with an unknown period", box({ candidates: [candidate(), candidate({ period: "onetime_price" })] }), false],
    ["weights whose sum is not exact", box({ candidates: [candidate({ weight: Number.MAX_SAFE_INTEGER }), candidate()] }), false],
    ["a sale that ends before it starts", box({ starts_at_ms: later, ends_at_ms: later }), false],
    ["a sale that ends after the last date", box({ ends_at_ms: 8_640_000_000_000_001 }), false],
    ["an unknown kind", digital({ kind: "voucher" }), false],
  ])("%s: %s", (_name, product, expected) => {
    expect(isPurchasable(product)).toBe(expected);
  });
});

describe("cover path", () => {
  it.each([
    [`/_proxy/commerce/product-images/${id}/${hash}`, true],
    [`/_proxy/commerce/product-images/${id.replace("0b6f", "1b6f")}/${hash}`, false],
    [`/_proxy/commerce/product-images/${id.toUpperCase()}/${hash}`, false],
    [`/_proxy/commerce/product-images/${id}/${hash.toUpperCase()}`, false],
    [`/_proxy/commerce/product-images/${id}/${hash}?x=1`, false],
    [`/_proxy/commerce/product-images/${id}/${hash}/x`, false],
    [`https://elsewhere.example/_proxy/commerce/product-images/${id}/${hash}`, false],
    [`/_proxy/commerce/product-images/${id}/../${hash}`, false],
  ])("%s accepted: %s", (path, ok) => {
    expect(acceptedImagePath({ id, image_path: path })).toBe(ok ? path : null);
  });

  it.each([
    ["image/png", true],
    ["image/jpeg", true],
    ["IMAGE/WEBP; charset=binary", true],
    ["image/svg+xml", false],
    ["image/gif", false],
    ["text/html", false],
    [null, false],
  ])("a reply of type %s may be a cover: %s", (type, ok) => {
    expect(isCoverType(type)).toBe(ok);
  });
});

describe("store links", () => {
  it("builds category, product and order addresses", () => {
    expect(storeHref()).toBe("/dashboard/store/");
    expect(storeHref("all")).toBe("/dashboard/store/");
    expect(storeHref("blind_box")).toBe("/dashboard/store/?kind=blind_box");
    expect(productHref(id)).toBe(`/dashboard/store/?id=${id}`);
    expect(productHref(id, "all")).toBe(`/dashboard/store/?id=${id}&kind=all`);
    expect(commerceOrderHref("a b/c")).toBe("/dashboard/order/?source=commerce&id=a%20b%2Fc");
  });

  it.each<[string, Product[], { store: boolean; blindBoxes: boolean }]>([
    ["nothing", [], { store: false, blindBoxes: false }],
    ["a general product", [digital()], { store: true, blindBoxes: false }],
    ["a purchasable blind box only", [box()], { store: false, blindBoxes: true }],
    ["a blind box that cannot be bought only", [box({}, { after_sales: "" })], { store: false, blindBoxes: false }],
    ["a traffic pack and a blind box", [traffic(), box()], { store: true, blindBoxes: true }],
  ])("plans shortcuts for %s", (_name, products, expected) => {
    expect(storeShortcuts(products)).toEqual(expected);
  });
});

describe("catalogue reply", () => {
  it("keeps products with an id and a kind, and refuses a reply without a product list", () => {
    expect(readCatalogue({ products: [digital(), null, { kind: "digital" }, "x"], sandbox: true }).products).toEqual([digital()]);
    expect(() => readCatalogue({})).toThrow();
    expect(() => readCatalogue(null)).toThrow();
  });
});

const channel = (cid: string, extra: Record<string, unknown> = {}) => ({ id: cid, label: cid, ...extra });
const c1 = "11111111-1111-4111-8111-111111111111";
const c2 = "22222222-2222-4222-8222-222222222222";
const view = (product: Product, more: { pending?: PendingCheckout | null; chosen?: string | null; typed?: string; sandbox?: boolean; at?: number } = {}) =>
  checkoutView({ product, catalogue: { sandbox: more.sandbox }, pending: more.pending ?? null, chosen: more.chosen ?? null, typed: more.typed ?? "1", now: more.at ?? now });

describe("checkout view", () => {
  it("takes the first channel not marked sandbox by default, and the fee of the channel in force", () => {
    const product = digital({ payment_channels: [channel(c1, { sandbox: true }), channel(c2, { fee: { fixed_minor: 30, basis_points: 290 } })] });
    expect(view(product)).toMatchObject({ channelId: c2, fee: { fee: 59, total: 1059 }, sandbox: false, canCheckout: true, showChannels: true });
    expect(view(product, { chosen: c1 })).toMatchObject({ channelId: c1, fee: { fee: 0, total: 1000 }, sandbox: true });
  });

  it.each<[string, Product, ReturnType<typeof view>["blocked"]]>([
    ["an empty channel list", digital({ payment_channels: [] }), "paymentUnavailable"],
    ["an unusable fee on the only channel", digital({ payment_channels: [channel(c1, { fee: null })] }), "paymentUnavailable"],
    ["a fee out of range", digital({ payment_channels: [channel(c1, { fee: { fixed_minor: 0, basis_points: 10_001 } })] }), "paymentUnavailable"],
    ["an amount outside the exact range", digital({ amount_minor: 2 ** 53 }), "paymentUnavailable"],
    ["a blind box that cannot be bought", box({}, { after_sales: "" }), "productUnavailable"],
    ["a pack whose cycle ended", traffic({}, { traffic_quote: { cycle_ends_at_ms: now, proof } }), "cutoffPassed"],
    ["a pack without a quote", traffic({}, { traffic_quote: { cycle_ends_at_ms: later, proof: "short" } }), "cutoffUnavailable"],
    ["a pack whose offer is broken", traffic({ expiry_rule: "x" }), "productUnavailable"],
  ])("%s blocks checkout (%s)", (_name, product, reason) => {
    expect(view(product)).toMatchObject({ canCheckout: false, blocked: reason });
  });

  it("uses the default channel for a product without a channel list, and shows the sandbox notice for a sandbox catalogue", () => {
    expect(view(digital())).toMatchObject({ channelId: null, canCheckout: true, showChannels: false, sandbox: false });
    expect(view(digital(), { sandbox: true }).sandbox).toBe(true);
    // With a list and a channel in force, the channel decides.
    expect(view(digital({ payment_channels: [channel(c1)] }), { sandbox: true }).sandbox).toBe(false);
  });

  it.each([
    ["9", 900, 0, { min_gb: 10, unit_amount_minor: 80 }],
    ["10", 800, 200, { min_gb: 50, unit_amount_minor: 60 }],
    ["50", 3000, 2000, null],
  ])("prices %s GiB of a tiered pack at %i, saving %i", (typed, total, saving, next) => {
    const v = view(priced(), { typed });
    expect(v.quote).toMatchObject({ total, saving, next });
    expect(v.fee?.total).toBe(total);
    expect(v.canCheckout).toBe(true);
  });

  it.each(["", "0", "101", "123456789"])("a typed quantity of %j has no quote and asks for a whole number in range", (typed) => {
    expect(view(priced(), { typed })).toMatchObject({ quote: null, fee: null, canCheckout: false, blocked: "invalid" });
  });

  it("follows a pending record: its quantity, fee, channel and quote, even after the cycle end or with the channel gone", () => {
    const pending: PendingCheckout = { request_id: "r", revision: 3, traffic_gb: 12, payment_channel: c2, fee_minor: 7, traffic_quote_proof: proof, traffic_cycle_ends_at_ms: now - 1 };
    const product = priced({ payment_channels: [channel(c1)], traffic_quote: { cycle_ends_at_ms: now - 1, proof } });
    const v = view(product, { pending, typed: "3" });
    expect(v).toMatchObject({ quantity: 12, channel: null, channelId: c2, showChannels: false, fee: { fee: 7, total: 12 * 80 + 7 }, canCheckout: true, recheckAt: null });
    expect(v.cycleQuote).toEqual({ proof, cycle_ends_at_ms: now - 1 });
  });

  it("a pending record without a channel stands for the default and is never matched against the list", () => {
    const product = digital({ payment_channels: [channel(c1, { fee: { fixed_minor: 5, basis_points: 0 } })] });
    expect(view(product, { pending: { request_id: "r", revision: 1 }, sandbox: true })).toMatchObject({ channel: null, channelId: null, showChannels: false, fee: { fee: 0 }, canCheckout: true, sandbox: true });
  });

  it("re-evaluates at a future cycle end, in timer steps of at most 2,147,483,647 ms", () => {
    expect(view(traffic()).recheckAt).toBe(later);
    expect(view(digital()).recheckAt).toBeNull();
    expect(recheckDelay(later, now)).toBe(MAX_TIMER_MS);
    expect(recheckDelay(now + 5000, now)).toBe(5000);
    expect(recheckDelay(now - 5, now)).toBe(0);
  });

  it("reads only up to eight digits as a quantity", () => {
    expect([typedQuantity("12"), typedQuantity("12345678"), typedQuantity("123456789"), typedQuantity("1.5"), typedQuantity("")]).toEqual([12, 12345678, 0, 0, 0]);
  });
});

describe("a claimed record against the screen", () => {
  const v = view(priced({ payment_channels: [channel(c1, { fee: { fixed_minor: 1, basis_points: 0 } })] }), { typed: "10" });
  const own: PendingCheckout = { request_id: "r", revision: 3, traffic_gb: 10, payment_channel: c1, fee_minor: 1, traffic_quote_proof: proof, traffic_cycle_ends_at_ms: later };

  it.each<[string, PendingCheckout, boolean]>([
    ["the record made for the screen", own, false],
    ["another channel", { ...own, payment_channel: c2 }, true],
    ["another fee", { ...own, fee_minor: 2 }, true],
    ["another quantity", { ...own, traffic_gb: 11 }, true],
    ["another proof", { ...own, traffic_quote_proof: "c".repeat(64) }, true],
    ["another cycle end", { ...own, traffic_cycle_ends_at_ms: later + 1 }, true],
  ])("%s differs: %s", (_name, claimed, differs) => {
    expect(differsFromScreen(claimed, v, false, true)).toBe(differs);
  });

  it("does not compare the quantity when a pending record was already shown", () => {
    expect(differsFromScreen({ ...own, traffic_gb: 11 }, v, true, true)).toBe(false);
  });
});

describe("checkout refusals", () => {
  it.each([
    [409, "invalid_request", "offerChanged"],
    [409, "quote_changed", "offerChanged"],
    [404, "product_unavailable", "productUnavailable"],
    [403, "checkout_disabled", "paymentUnavailable"],
    [404, "commerce_store_required", "productUnavailable"],
    [409, "stock_unavailable", "outOfStock"],
    [409, "checkout_already_pending", "alreadyPending"],
    [499, "quote_changed", "offerChanged"],
    [500, "quote_changed", null],
    [399, "quote_changed", null],
    [409, "something_else", null],
    [409, "toString", null],
  ])("status %i with %s gives %s", (status, code, key) => {
    expect(checkoutRefusal(new CommerceError(status, code))).toBe(key);
  });

  it("counts anything but a CommerceError as unsettled, and a reply without an order id as a failure", () => {
    expect(checkoutRefusal(new Error("quote_changed"))).toBeNull();
    expect(orderIdOf({ order_id: "x" })).toBe("x");
    for (const reply of [{}, { order_id: "" }, { order_id: 5 }, null, "x"]) expect(() => orderIdOf(reply)).toThrow("COMMERCE_ORDER_REFERENCE_MISSING");
  });
});

describe("picker levels and times", () => {
  it("gives each level its range up to the next threshold", () => {
    const levels = quoteTraffic({ max_gb: 50, tiers: [{ min_gb: 2, unit_amount_minor: 80 }, { min_gb: 50, unit_amount_minor: 60 }] }, 100, 1)!.levels;
    expect(levels.map((_, i) => levelRange(levels, i, 50))).toEqual(["1 GiB", "2–49 GiB", "50 GiB"]);
  });

  it("writes the cutoff to the second on a 24-hour clock and the sale window in UTC", () => {
    const at = Date.UTC(2026, 2, 4, 17, 5, 9);
    expect(formatCutoff(at, "en-US")).toMatch(/Mar \d, 2026, \d\d:\d\d:09/);
    expect(formatSaleWindow(Date.UTC(2026, 0, 2, 3, 4), Date.UTC(2026, 11, 31, 23, 59), "en-US")).toBe("01/02/2026, 03:04 – 12/31/2026, 23:59 UTC");
    expect(formatCutoff(Number.NaN, "en-US")).toBe("—");
  });
});
