import { describe, expect, it } from "vitest";
import { channelFee, formatBytes, formatChance, formatMoney, formatPlanDuration, quoteTraffic } from "@/lib/commerce/money";

// Intl puts a no-break space in some locales; compare with plain blanks.
const plain = (text: string) => text.replace(/[\u00a0\u202f]/g, " ");

describe("formatMoney", () => {
  it.each([
    [123456, "USD", "en-US", null, "$1,234.56"],
    [123456, "JPY", "en-US", null, "¥123,456"],
    [5, "USD", "en-US", null, "$0.05"],
    [0, "USD", "en-US", null, "$0.00"],
    [123456, "EUR", "de-DE", null, "1.234,56 €"],
    [1234567, "KWD", "en-US", null, "KWD 1,234.567"],
    // Beyond double precision the digits stay exact: no rounding anywhere.
    [9007199254740991, "USD", "en-US", null, "$90,071,992,547,409.91"],
    [123456, "USD", "en-US", { panel_currency: "USD", panel_currency_symbol: " US$ " }, "US$1,234.56"],
    [123456, "USD", "en-US", { panel_currency: "USD", panel_currency_symbol: "  " }, "$1,234.56"],
    [123456, "USD", "en-US", { panel_currency: "EUR", panel_currency_symbol: "€" }, "$1,234.56"],
  ])("%s %s in %s (catalogue %j) is %s", (amount, currency, locale, catalogue, text) => {
    expect(plain(formatMoney(amount, currency, locale, catalogue))).toBe(text);
  });

  it.each([
    [-1, "USD"],
    [1.5, "USD"],
    [Number.MAX_SAFE_INTEGER + 1, "USD"],
    [Number.NaN, "USD"],
    ["100", "USD"],
    [100, "usd"],
    [100, "US"],
    [100, undefined],
  ])("%s %s is not an amount", (amount, currency) => {
    expect(formatMoney(amount, currency, "en-US")).toBe("—");
  });
});

describe("channelFee", () => {
  const fee = { fixed_minor: 30, basis_points: 290 };

  it.each([
    [1000, 59],
    [1017, 59],
    [1018, 60],
  ])("2.9 %% plus 30 on %i is %i", (amount, expected) => {
    expect(channelFee(amount, fee)).toEqual({ fee: expected, total: amount + expected });
  });

  it("a channel without a fee entry costs nothing; an unusable one gives no total", () => {
    expect(channelFee(1000, undefined)).toEqual({ fee: 0, total: 1000 });
    expect(channelFee(1000, null)).toBeNull();
    expect(channelFee(1000, { fixed_minor: -1, basis_points: 0 })).toBeNull();
    expect(channelFee(1000, { fixed_minor: 0, basis_points: 10_001 })).toBeNull();
    expect(channelFee(1000, { fixed_minor: 2_147_483_648, basis_points: 0 })).toBeNull();
    expect(channelFee(1000, { fixed_minor: 1.5, basis_points: 0 })).toBeNull();
  });

  it("a pending checkout keeps the fee it was created with", () => {
    expect(channelFee(1000, fee, { fee_minor: 12 })).toEqual({ fee: 12, total: 1012 });
    expect(channelFee(1000, fee, {})).toEqual({ fee: 0, total: 1000 });
    expect(channelFee(1000, null, { fee_minor: 12 })).toEqual({ fee: 12, total: 1012 });
  });

  it("gives nothing outside the exact-integer range or without a positive amount", () => {
    expect(channelFee(0, fee)).toBeNull();
    expect(channelFee(10.5, fee)).toBeNull();
    expect(channelFee(Number.MAX_SAFE_INTEGER, { fixed_minor: 1, basis_points: 0 })).toBeNull();
    // In floating point this product lands one minor unit too high.
    expect(channelFee(4_503_599_627_370_495, { fixed_minor: 0, basis_points: 9_999 })).toEqual({
      fee: 4_503_149_267_407_758,
      total: 9_006_748_894_778_253,
    });
  });
});

describe("quoteTraffic", () => {
  const pricing = { max_gb: 100, tiers: [{ min_gb: 10, unit_amount_minor: 80 }, { min_gb: 50, unit_amount_minor: 60 }] };

  it.each([
    [1, 0, 100, 100, 0, { min_gb: 10, unit_amount_minor: 80 }],
    [9, 0, 100, 900, 0, { min_gb: 10, unit_amount_minor: 80 }],
    [10, 1, 80, 800, 200, { min_gb: 50, unit_amount_minor: 60 }],
    [49, 1, 80, 3920, 980, { min_gb: 50, unit_amount_minor: 60 }],
    [50, 2, 60, 3000, 2000, null],
    [100, 2, 60, 6000, 4000, null],
  ])("%i GiB: level %i at %i per GiB, total %i, saving %i", (quantity, index, unit, total, saving, next) => {
    expect(quoteTraffic(pricing, 100, quantity)).toMatchObject({ index, unit, total, saving, next });
  });

  it("lists the base price as the first level", () => {
    expect(quoteTraffic(pricing, 100, 1)?.levels).toEqual([{ min_gb: 1, unit_amount_minor: 100 }, ...pricing.tiers]);
  });

  it.each([0, 101, 2.5, -1, Number.NaN])("a quantity of %s has no quote", (quantity) => {
    expect(quoteTraffic(pricing, 100, quantity)).toBeNull();
  });

  it.each([
    ["a tier no cheaper than the one before", { max_gb: 100, tiers: [{ min_gb: 10, unit_amount_minor: 80 }, { min_gb: 50, unit_amount_minor: 80 }] }],
    ["a tier dearer than the base price", { max_gb: 100, tiers: [{ min_gb: 10, unit_amount_minor: 120 }] }],
    ["tiers out of order", { max_gb: 100, tiers: [{ min_gb: 50, unit_amount_minor: 80 }, { min_gb: 10, unit_amount_minor: 60 }] }],
    ["a tier from 1 GiB", { max_gb: 100, tiers: [{ min_gb: 1, unit_amount_minor: 80 }] }],
    ["21 tiers", { max_gb: 100, tiers: Array.from({ length: 21 }, (_, i) => ({ min_gb: i + 2, unit_amount_minor: 90 - i })) }],
    ["no maximum", { tiers: [] }],
    ["a fractional unit price", { max_gb: 100, tiers: [{ min_gb: 10, unit_amount_minor: 79.5 }] }],
  ])("%s makes the pricing invalid", (_name, bad) => {
    expect(quoteTraffic(bad, 100, 20)).toBeNull();
  });

  it("takes 20 tiers and a pricing with none", () => {
    const twenty = { max_gb: 100, tiers: Array.from({ length: 20 }, (_, i) => ({ min_gb: i + 2, unit_amount_minor: 90 - i })) };
    expect(quoteTraffic(twenty, 100, 21)).toMatchObject({ index: 20, unit: 71, total: 21 * 71 });
    expect(quoteTraffic({ max_gb: 5, tiers: [] }, 100, 5)).toMatchObject({ index: 0, total: 500, saving: 0, next: null });
  });
});

describe("formatBytes", () => {
  it.each([
    [1_610_612_736, "1,536 MiB"],
    [1_073_741_824, "1 GiB"],
    [107_374_182_400, "100 GiB"],
    [1000, "1,000 B"],
    [0, "0 B"],
    [-1, "—"],
    [1.5, "—"],
  ])("%s bytes is %s", (bytes, text) => {
    expect(formatBytes(bytes, "en-US")).toBe(text);
  });
});

describe("formatPlanDuration", () => {
  it.each([
    [{ cycle_days: 30 }, "30 days"],
    [{ cycle_days: 1 }, "1 day"],
    [{ period: "quarter_price" }, "3 months"],
    [{ period: "three_year_price" }, "36 months"],
    [{ period: "month_price" }, "1 month"],
    [{ cycle_days: 0 }, "—"],
    [{ period: "weekly" }, "—"],
    [{}, "—"],
  ])("%j is %s", (candidate, text) => {
    expect(formatPlanDuration(candidate, "en-US")).toBe(text);
  });
});

describe("formatChance", () => {
  it.each([
    [1, 4, "25%"],
    [1, 3, "33.3333%"],
    [1, 1_000_000, "0.0001%"],
    [1, 10_000_000, "< 0.0001%"],
    [5, 5, "100%"],
    [0, 5, "—"],
    [6, 5, "—"],
    [1, Number.POSITIVE_INFINITY, "—"],
  ])("%s of %s is %s", (weight, total, text) => {
    expect(formatChance(weight, total, "en-US")).toBe(text);
  });
});
