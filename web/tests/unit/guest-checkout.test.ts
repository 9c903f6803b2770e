import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  applyGuestCoupon,
  createGuestOrder,
  creationFailure,
  fetchGuestOffers,
  getGuestOrder,
  groupGuestOffers,
  GuestCheckoutError,
  guestOrigin,
  guestRequest,
  isGuestOffer,
  loadGuestCredentials,
  methodKey,
  methodLabel,
  newGuestCredentials,
  offerKey,
  readCouponQuote,
  readOfferReply,
  readRecoveryCode,
  recoveryCode,
  safeHttpsUrl,
  saveGuestCredentials,
  type GuestOffer,
} from "@/lib/guest-checkout/client";
import { resetMiddlewareConfigForTests } from "@/lib/middleware/config";
import { guestCheckoutKey } from "@/lib/stored-keys";

const btcpay: GuestOffer = { plan_id: 1, plan_name: "Monthly", period: "month_price", provider: "btcpay", channel_id: 1, amount_minor: 1000, terms_url: null };
const store: GuestOffer = {
  plan_id: 1,
  plan_name: "Monthly",
  provider: "store",
  channel_id: 0,
  store_channel_id: "0f8fad5b-d9cb-469f-a165-70867728950e",
  channel_label: "Alipay",
  fee_minor: 30,
  amount_minor: 1000,
  terms_url: "https://example.test/terms",
};
const MAX = Number.MAX_SAFE_INTEGER;

describe("offer validation", () => {
  const without = (o: GuestOffer, key: keyof GuestOffer) => {
    const copy: Record<string, unknown> = { ...o };
    delete copy[key];
    return copy;
  };
  it.each<[string, unknown, boolean]>([
    ["a btcpay offer", btcpay, true],
    ["a store offer", store, true],
    ["provider and period absent (btcpay, monthly)", without(without(btcpay, "provider") as unknown as GuestOffer, "period"), true],
    ["plan_id 0", { ...btcpay, plan_id: 0 }, false],
    ["plan_id at the largest safe integer", { ...btcpay, plan_id: MAX }, true],
    ["plan_id past the safe integers", { ...btcpay, plan_id: MAX + 1 }, false],
    ["plan_id 1.5", { ...btcpay, plan_id: 1.5 }, false],
    ["plan_id as text", { ...btcpay, plan_id: "1" }, false],
    ["a blank plan name", { ...btcpay, plan_name: "  " }, false],
    ["an unknown period", { ...btcpay, period: "onetime_price" }, false],
    ["an unknown provider", { ...btcpay, provider: "stripe" }, false],
    ["btcpay channel 0", { ...btcpay, channel_id: 0 }, false],
    ["gmpay channel 0", { ...btcpay, provider: "gmpay", channel_id: 0 }, true],
    ["gmpay channel -1", { ...btcpay, provider: "gmpay", channel_id: -1 }, false],
    ["store channel 1", { ...store, channel_id: 1 }, false],
    ["btcpay amount 1", { ...btcpay, amount_minor: 1 }, true],
    ["btcpay amount 0", { ...btcpay, amount_minor: 0 }, false],
    ["gmpay amount 1", { ...btcpay, provider: "gmpay", channel_id: 0, amount_minor: 1 }, false],
    ["gmpay amount 2", { ...btcpay, provider: "gmpay", channel_id: 0, amount_minor: 2 }, true],
    ["store amount 1", { ...store, amount_minor: 1 }, false],
    ["store without store_channel_id", without(store, "store_channel_id"), false],
    ["store channel id in upper case", { ...store, store_channel_id: store.store_channel_id!.toUpperCase() }, false],
    ["store channel id of version 1", { ...store, store_channel_id: "0f8fad5b-d9cb-169f-a165-70867728950e" }, false],
    ["store channel id with variant c", { ...store, store_channel_id: "0f8fad5b-d9cb-469f-c165-70867728950e" }, false],
    ["store without label", without(store, "channel_label"), false],
    ["store label of 256 characters", { ...store, channel_label: "x".repeat(256) }, true],
    ["store label of 257 characters", { ...store, channel_label: "x".repeat(257) }, false],
    ["store label with a control character", { ...store, channel_label: "Ali\u0007pay" }, false],
    ["store without fee", without(store, "fee_minor"), false],
    ["store fee -1", { ...store, fee_minor: -1 }, false],
    ["store fee 0", { ...store, fee_minor: 0 }, true],
    ["store amount and fee at the largest safe sum", { ...store, amount_minor: MAX - 30 }, true],
    ["store amount and fee past the safe integers", { ...store, amount_minor: MAX - 29 }, false],
    ["btcpay with a store channel id", { ...btcpay, store_channel_id: store.store_channel_id }, false],
    ["btcpay with a label", { ...btcpay, channel_label: "BTC" }, false],
    ["btcpay with a fee", { ...btcpay, fee_minor: 0 }, false],
    ["without the terms_url key", without(btcpay, "terms_url"), false],
    ["terms over http", { ...btcpay, terms_url: "http://example.test/terms" }, false],
    ["terms with a user name", { ...btcpay, terms_url: "https://u:p@example.test/terms" }, false],
    ["a discount outside a quote", { ...btcpay, discount_minor: 100 }, false],
    ["an array", [btcpay], false],
  ])("%s: %s", (_name, value, valid) => {
    expect(isGuestOffer(value)).toBe(valid);
  });

  it("gives keys and labels", () => {
    expect(offerKey(btcpay)).toBe("1:month_price");
    expect(offerKey({ ...btcpay, period: undefined })).toBe("1:month_price");
    expect(methodKey({ ...btcpay, provider: undefined, channel_id: 7 })).toBe("btcpay:7");
    expect(methodKey(store)).toBe("store:" + store.store_channel_id);
    expect([methodLabel(btcpay), methodLabel({ ...btcpay, provider: "gmpay" }), methodLabel(store)]).toEqual(["BTCPay", "GMPAY", "Alipay"]);
  });
});

describe("offer reply", () => {
  const reply = (fields: Record<string, unknown> = {}) => ({ currency: "CNY", offer: btcpay, period: "month_price", offers: [], coupons: true, ...fields });

  it.each<[string, Record<string, unknown>]>([
    ["another currency", { currency: "USD" }],
    ["a period other than the offer's", { period: "year_price" }],
    ["an invalid offer", { offer: { ...btcpay, plan_id: 0 } }],
    ["offers that are no list", { offers: {} }],
    ["a blank whitelist suffix", { email_whitelist_suffix: ["@a.test", " "] }],
    ["coupons as text", { coupons: "yes" }],
  ])("refuses %s with 503", (_name, fields) => {
    expect(() => readOfferReply(reply(fields))).toThrow(expect.objectContaining({ status: 503, message: "Guest checkout request failed" }));
  });

  it("groups by plan and period: a same-priced second method joins, another price or a repeated method is dropped, invalid entries are skipped", () => {
    const gmpay = { ...btcpay, provider: "gmpay", channel_id: 0 };
    const year = { ...btcpay, period: "year_price", amount_minor: 9000 };
    const result = readOfferReply(reply({ offers: [{ ...btcpay, amount_minor: 1100 }, gmpay, { ...gmpay }, { plan_id: 0 }, year, { ...store, terms_url: null }] }));
    expect(result.choices.map((c) => [offerKey(c.offer), c.methods.map(methodKey)])).toEqual([
      ["1:month_price", ["btcpay:1", "gmpay:0", "store:" + store.store_channel_id]],
      ["1:year_price", ["btcpay:1"]],
    ]);
    expect(result.coupons).toBe(true);
    expect(result.emailSuffixes).toEqual([]);
    // A different terms address or plan name is another product: dropped.
    expect(groupGuestOffers([btcpay, { ...gmpay, terms_url: "https://example.test/t" }, { ...gmpay, plan_name: "Other" }])[0].methods).toHaveLength(1);
  });

  it("takes a terms_url of null as valid", () => {
    expect(readOfferReply(reply()).choices[0].offer.terms_url).toBeNull();
  });
});

describe("coupon quotes", () => {
  const quote = (fields: Record<string, unknown> = {}) => ({ ...store, amount_minor: 800, discount_minor: 200, ...fields });
  it("takes a quote that adds up to its offer", () => {
    expect(readCouponQuote(store, quote()).discount_minor).toBe(200);
    expect(readCouponQuote(store, quote({ fee_minor: 10 })).fee_minor).toBe(10);
  });
  it.each<[string, Record<string, unknown>]>([
    ["off by one", { amount_minor: 801 }],
    ["no discount", { discount_minor: 0, amount_minor: 1000 }],
    ["a higher fee", { fee_minor: 31 }],
    ["another plan", { plan_id: 2 }],
    ["another period", { period: "year_price" }],
    ["another channel", { store_channel_id: "1f8fad5b-d9cb-469f-a165-70867728950e" }],
    ["another label", { channel_label: "WeChat" }],
    ["other terms", { terms_url: null }],
    ["another plan name", { plan_name: "Yearly" }],
    ["a fractional discount", { discount_minor: 199.5, amount_minor: 800.5 }],
  ])("refuses %s with 409", (_name, fields) => {
    expect(() => readCouponQuote(store, quote(fields))).toThrow(expect.objectContaining({ status: 409 }));
  });
});

describe("guest origin", () => {
  it.each<[string, string | null]>([
    ["https://shop.example.test/", "https://shop.example.test"],
    ["https://shop.example.test///", "https://shop.example.test"],
    ["https://shop.example.test/mw", "https://shop.example.test/mw"],
    ["http://localhost:8080", "http://localhost:8080"],
    ["http://127.0.0.1:9/", "http://127.0.0.1:9"],
    ["http://[::1]:9", "http://[::1]:9"],
    ["http://example.test", null],
    ["http://127.0.0.2", null],
    ["https://user@shop.example.test", null],
    ["https://u:p@shop.example.test", null],
    ["https://shop.example.test/?a=1", null],
    ["https://shop.example.test/?", null],
    ["https://shop.example.test/#x", null],
    ["ftp://shop.example.test", null],
    ["not a url", null],
  ])("%s gives %s", (url, origin) => {
    expect(guestOrigin(url)).toBe(origin);
  });

  it("keeps only https pages without user name as payment and terms addresses", () => {
    expect(safeHttpsUrl("https://Pay.example.test/a b")).toBe("https://pay.example.test/a%20b");
    expect(safeHttpsUrl("http://pay.example.test/")).toBeNull();
    expect(safeHttpsUrl("https://u@pay.example.test/")).toBeNull();
    expect(safeHttpsUrl(42)).toBeNull();
  });
});

describe("recovery code", () => {
  const id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const token = "A".repeat(40) + "-_9";
  it.each<[string, string, boolean]>([
    ["id and token", `${id}.${token}`, true],
    ["with spaces around", `  ${id}.${token}\n`, true],
    ["an upper-case hex digit", `${id.replace("f", "F")}.${token}`, false],
    ["a token of 42 characters", `${id}.${token.slice(1)}`, false],
    ["a token of 44 characters", `${id}.${token}A`, false],
    ["a third part", `${id}.${token}.x`, false],
    ["a token with '+'", `${id}.${token.slice(1)}+`, false],
    ["no token", id, false],
  ])("%s", (_name, code, readable) => {
    expect(readRecoveryCode(code) !== null).toBe(readable);
  });

  it("makes fresh credentials that read back as a code", () => {
    const made = newGuestCredentials();
    expect(readRecoveryCode(recoveryCode(made))).toEqual(made);
    expect(newGuestCredentials().token).not.toBe(made.token);
  });

  it("keeps one code per origin and ignores unreadable values", () => {
    const made = newGuestCredentials();
    saveGuestCredentials("https://a.test", made);
    expect(loadGuestCredentials("https://a.test")).toEqual(made);
    expect(loadGuestCredentials("https://b.test")).toBeNull();
    localStorage.setItem(guestCheckoutKey("https://b.test"), "nonsense");
    expect(loadGuestCredentials("https://b.test")).toBeNull();
    saveGuestCredentials("https://a.test", null);
    expect(localStorage.getItem(guestCheckoutKey("https://a.test"))).toBeNull();
  });
});

describe("what a failed creation means", () => {
  const e = (status: number) => new GuestCheckoutError(status);
  it.each<[string, unknown, boolean, ReturnType<typeof creationFailure>]>([
    ["404 with stored credentials", e(404), true, { message: "missing", markMissing: true, uncertain: false, refreshOffers: true }],
    ["404 with new credentials", e(404), false, { message: "failed", markMissing: false, uncertain: false, refreshOffers: true }],
    ["409", e(409), true, { message: "rejected", markMissing: false, uncertain: false, refreshOffers: true }],
    ["422", e(422), false, { message: "rejected", markMissing: false, uncertain: false, refreshOffers: false }],
    ["400", e(400), false, { message: "failed", markMissing: false, uncertain: false, refreshOffers: false }],
    ["500", e(500), false, { message: "failed", markMissing: false, uncertain: true, refreshOffers: false }],
    ["a transport failure", new TypeError("Failed to fetch"), true, { message: "failed", markMissing: false, uncertain: true, refreshOffers: false }],
  ])("%s", (_name, error, stored, outcome) => {
    expect(creationFailure(error, stored)).toEqual(outcome);
  });
});

describe("guest requests", () => {
  const origin = "http://127.0.0.1:9";
  let seen: { url: string; init: RequestInit }[];
  const serve = (status: number, body: unknown) => {
    seen = [];
    vi.stubGlobal("fetch", async (url: string, init: RequestInit = {}) => {
      seen.push({ url, init });
      return new Response(JSON.stringify(body), { status, headers: { "content-type": "application/json" } });
    });
  };
  beforeEach(() => {
    window.__QUORVEL_CONFIG__ = { middlewareUrl: origin + "/", mapToken: "tok" };
    resetMiddlewareConfigForTests();
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    delete window.__QUORVEL_CONFIG__;
    resetMiddlewareConfigForTests();
  });

  it("sends nothing to an origin that breaks the rule", async () => {
    serve(200, {});
    await expect(guestRequest("http://example.test", "/offer")).rejects.toMatchObject({ status: 503 });
    await expect(guestRequest(origin + "/", "/offer")).rejects.toMatchObject({ status: 503 });
    expect(seen).toEqual([]);
  });

  it("asks for the offers without cookies, cache, redirects or referrer", async () => {
    serve(200, { currency: "CNY", offer: btcpay, period: "month_price", coupons: false });
    const offers = await fetchGuestOffers(origin);
    expect(offers.choices).toHaveLength(1);
    expect(seen[0].url).toBe(origin + "/_proxy/guest-checkout/v1/offer?providers=btcpay,gmpay,store&catalog=1");
    expect(seen[0].init).toMatchObject({ cache: "no-store", credentials: "omit", redirect: "error", referrerPolicy: "no-referrer" });
  });

  it("carries the token as a bearer and the coupon code only when given", async () => {
    const credentials = newGuestCredentials();
    serve(201, { id: credentials.id, stage: "awaiting_payment" });
    await createGuestOrder(origin, credentials, btcpay, "a@b.test", "password1", null);
    await createGuestOrder(origin, credentials, btcpay, "a@b.test", "password1", "SAVE");
    await getGuestOrder(origin, credentials);
    expect(seen.map((s) => [s.init.method ?? "GET", s.url.slice(origin.length)])).toEqual([
      ["POST", "/_proxy/guest-checkout/v1/orders/" + credentials.id],
      ["POST", "/_proxy/guest-checkout/v1/orders/" + credentials.id],
      ["GET", "/_proxy/guest-checkout/v1/orders/" + credentials.id],
    ]);
    for (const s of seen) expect(new Headers(s.init.headers).get("authorization")).toBe("Bearer " + credentials.token);
    expect(JSON.parse(seen[0].init.body as string)).toEqual({ email: "a@b.test", password: "password1", offer: btcpay, accepted_terms: true });
    expect(JSON.parse(seen[1].init.body as string).coupon_code).toBe("SAVE");
  });

  it("fails with the reply's status, and a bad quote with 409", async () => {
    serve(422, { error: "invalid" });
    await expect(getGuestOrder(origin, newGuestCredentials())).rejects.toMatchObject({ status: 422 });
    serve(200, { ...btcpay, amount_minor: 801, discount_minor: 200 });
    await expect(applyGuestCoupon(origin, btcpay, "SAVE2")).rejects.toMatchObject({ status: 409 });
  });
});
