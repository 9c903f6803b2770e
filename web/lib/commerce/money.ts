// The commerce value functions. Amounts are integers in minor units of an ISO currency; every
// figure here is computed with exact integer arithmetic; a value outside the
// exact-integer range gives no result rather than a rounded one.

import { cycleMonths, type CycleKey } from "@/lib/panel/plans";

export const NO_AMOUNT = "—";

/** The catalogue fields that change how an amount is written. */
export interface MoneyCatalogue {
  panel_currency?: unknown;
  panel_currency_symbol?: unknown;
}

const currencyCode = /^[A-Z]{3}$/;

function isMinorAmount(value: unknown): value is number {
  return typeof value === "number" && Number.isSafeInteger(value) && value >= 0;
}

function fractionDigits(locale: string, currency: string): number {
  const digits = new Intl.NumberFormat(locale, { style: "currency", currency }).resolvedOptions().maximumFractionDigits;
  return typeof digits === "number" ? digits : 2;
}

/** An amount in the locale's currency format, its fraction the exact remainder (never rounded). */
export function formatMoney(amount: unknown, currency: unknown, locale: string, catalogue?: MoneyCatalogue | null): string {
  if (!isMinorAmount(amount) || typeof currency !== "string" || !currencyCode.test(currency)) return NO_AMOUNT;
  const digits = fractionDigits(locale, currency);
  const scale = 10n ** BigInt(digits);
  const whole = BigInt(amount) / scale;
  const fraction = (BigInt(amount) % scale).toString().padStart(digits, "0");
  const symbol =
    catalogue && catalogue.panel_currency === currency && typeof catalogue.panel_currency_symbol === "string"
      ? catalogue.panel_currency_symbol.trim()
      : "";
  const format = new Intl.NumberFormat(locale, { style: "currency", currency, minimumFractionDigits: digits, maximumFractionDigits: digits });
  return format
    .formatToParts(whole)
    .map((part) => {
      if (part.type === "fraction") return fraction;
      if (part.type === "currency" && symbol !== "") return symbol;
      return part.value;
    })
    .join("");
}

/** A channel's fee: absent means none, null means the channel cannot be used. */
export interface ChannelFee {
  fixed_minor: number;
  basis_points: number;
}

function isIntIn(value: unknown, low: number, high: number): value is number {
  return typeof value === "number" && Number.isInteger(value) && value >= low && value <= high;
}

export function validChannelFee(fee: unknown): fee is ChannelFee {
  if (fee === null || typeof fee !== "object") return false;
  const f = fee as Record<string, unknown>;
  return isIntIn(f.fixed_minor, 0, 2_147_483_647) && isIntIn(f.basis_points, 0, 10_000);
}

export interface FeeAndTotal {
  fee: number;
  total: number;
}

function safe(value: bigint): number | null {
  return value <= BigInt(Number.MAX_SAFE_INTEGER) && value >= 0n ? Number(value) : null;
}

/**
 * The handling fee on an amount and the total to pay. A pending checkout keeps
 * the fee it was created with; otherwise the channel's entry decides, its
 * percentage rounded half-up.
 */
export function channelFee(amount: unknown, fee: ChannelFee | null | undefined, pending?: { fee_minor?: number } | null): FeeAndTotal | null {
  if (!isMinorAmount(amount) || amount === 0) return null;
  let charged: bigint;
  if (pending) {
    const kept = pending.fee_minor ?? 0;
    if (!isMinorAmount(kept)) return null;
    charged = BigInt(kept);
  } else if (fee === undefined) {
    charged = 0n;
  } else {
    if (!validChannelFee(fee)) return null;
    charged = BigInt(fee.fixed_minor) + (BigInt(amount) * BigInt(fee.basis_points) + 5000n) / 10000n;
  }
  const feeMinor = safe(charged);
  const total = safe(BigInt(amount) + charged);
  return feeMinor === null || total === null ? null : { fee: feeMinor, total };
}

export interface PriceTier {
  min_gb: number;
  unit_amount_minor: number;
}

export interface CustomPricing {
  max_gb: number;
  tiers: PriceTier[];
}

export interface TrafficQuoteResult {
  levels: PriceTier[];
  /** Index in `levels` of the level in force. */
  index: number;
  next: PriceTier | null;
  unit: number;
  total: number;
  saving: number;
}

export const MAX_PRICE_TIERS = 20;
const GIB = 1_073_741_824;

/** Tiers in ascending quantity, each strictly cheaper per GiB than the level before. */
export function priceLevels(pricing: unknown, basePrice: unknown): PriceTier[] | null {
  if (!isMinorAmount(basePrice) || basePrice < 2 || pricing === null || typeof pricing !== "object") return null;
  const p = pricing as Record<string, unknown>;
  // The largest pack must still be an exact byte count and an exact price.
  if (!isIntIn(p.max_gb, 1, Math.floor(Number.MAX_SAFE_INTEGER / GIB)) || !Array.isArray(p.tiers) || p.tiers.length > MAX_PRICE_TIERS) return null;
  if (safe(BigInt(basePrice) * BigInt(p.max_gb)) === null) return null;
  const maxGb = p.max_gb;
  const levels: PriceTier[] = [{ min_gb: 1, unit_amount_minor: basePrice }];
  for (const tier of p.tiers as unknown[]) {
    if (tier === null || typeof tier !== "object") return null;
    const { min_gb, unit_amount_minor } = tier as Record<string, unknown>;
    const last = levels[levels.length - 1];
    if (!isIntIn(min_gb, last.min_gb + 1, maxGb)) return null;
    if (!isMinorAmount(unit_amount_minor) || unit_amount_minor >= last.unit_amount_minor) return null;
    levels.push({ min_gb, unit_amount_minor });
  }
  return levels;
}

/** The whole order takes the unit price of the highest level its quantity reaches. */
export function quoteTraffic(pricing: unknown, basePrice: unknown, quantity: unknown): TrafficQuoteResult | null {
  const levels = priceLevels(pricing, basePrice);
  if (!levels || !isIntIn(quantity, 1, (pricing as CustomPricing).max_gb)) return null;
  let index = 0;
  while (index + 1 < levels.length && levels[index + 1].min_gb <= quantity) index++;
  const unit = levels[index].unit_amount_minor;
  const total = safe(BigInt(unit) * BigInt(quantity));
  const saving = safe(BigInt(levels[0].unit_amount_minor - unit) * BigInt(quantity));
  if (total === null || saving === null) return null;
  return { levels, index, next: levels[index + 1] ?? null, unit, total, saving };
}

const MIB = 1_048_576;

/** A byte size in the largest of GiB, MiB and B that divides it exactly. */
export function formatBytes(bytes: unknown, locale: string): string {
  if (!isMinorAmount(bytes)) return NO_AMOUNT;
  const number = new Intl.NumberFormat(locale);
  if (bytes > 0 && bytes % GIB === 0) return number.format(bytes / GIB) + " GiB";
  if (bytes > 0 && bytes % MIB === 0) return number.format(bytes / MIB) + " MiB";
  return number.format(bytes) + " B";
}

/** A blind-box candidate's plan length: its days, else the months of its period. */
export function formatPlanDuration(candidate: { cycle_days?: unknown; period?: unknown }, locale: string): string {
  const days = candidate.cycle_days;
  const [count, unit] =
    days !== undefined && days !== null ? [days, "day"] : [typeof candidate.period === "string" ? cycleMonths[candidate.period as CycleKey] : undefined, "month"];
  if (!isIntIn(count, 1, Number.MAX_SAFE_INTEGER)) return NO_AMOUNT;
  return new Intl.NumberFormat(locale, { style: "unit", unit, unitDisplay: "long" }).format(count);
}

const SMALLEST_SHARE = 0.000001;

/** A candidate's chance as a percentage; shares too small to write are given as below the smallest. */
export function formatChance(weight: unknown, total: unknown, locale: string): string {
  if (typeof weight !== "number" || typeof total !== "number" || !Number.isFinite(total) || !(weight >= 1) || !(total >= weight)) return NO_AMOUNT;
  const percent = new Intl.NumberFormat(locale, { style: "percent", maximumFractionDigits: 4 });
  const share = weight / total;
  return share < SMALLEST_SHARE ? "< " + percent.format(SMALLEST_SHARE) : percent.format(share);
}

/** A billing-cycle cutoff in the user's local time, to the second, on a 24-hour clock. */
export function formatCutoff(ms: unknown, locale: string): string {
  if (typeof ms !== "number" || !Number.isFinite(ms)) return NO_AMOUNT;
  const format = new Intl.DateTimeFormat(locale, { year: "numeric", month: "short", day: "numeric", hour: "2-digit", minute: "2-digit", second: "2-digit", hourCycle: "h23" });
  return format.format(ms);
}

/** A sale window in UTC with two-digit numbers on a 24-hour clock, marked "UTC". */
export function formatSaleWindow(startMs: unknown, endMs: unknown, locale: string): string {
  if (typeof startMs !== "number" || !Number.isFinite(startMs) || typeof endMs !== "number" || !Number.isFinite(endMs)) return NO_AMOUNT;
  const format = new Intl.DateTimeFormat(locale, { timeZone: "UTC", year: "numeric", month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit", hourCycle: "h23" });
  return format.format(startMs) + " – " + format.format(endMs) + " UTC";
}
