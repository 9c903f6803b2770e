// What the plan cards and the checkout show of a plan: cycle labels, discount
// marks, the stock badge and the reading of the plan's content.

import type { Locale } from "@/lib/i18n/locales";
import { cycleMonths, cyclePrice, periodicKeys, pricedCycles, type CycleKey, type Plan } from "@/lib/panel/plans";

const shortUnits: Record<string, string> = { month: "month", year: "year", day: "day", hour: "hour", minute: "minute" };

/** A cycle's label: PPanel plans count their unit ("3 mths"), the others use the catalogue's names. */
export function cycleLabel(plan: Plan, key: CycleKey, names: Record<CycleKey, string>, locale: Locale): string {
  if (key === "reset_price" || !plan.ppanel_unit_time) return names[key];
  const quantity = plan.cycle_quantities?.[key] ?? 1;
  const unit = shortUnits[plan.ppanel_unit_time.toLowerCase()];
  if (!unit) return quantity + " " + plan.ppanel_unit_time;
  return new Intl.NumberFormat(locale, { style: "unit", unit, unitDisplay: "short" }).format(quantity);
}

/** The share (0..100) PPanel charges for a cycle, when the plan carries one. */
export const cycleShare = (plan: Plan, key: CycleKey): number | undefined => plan.cycle_discounts?.[key];

/** A cycle's discount in percent, or null when it has no mark. */
export function discountPercent(plan: Plan, key: CycleKey, showCalculated: boolean): number | null {
  const share = cycleShare(plan, key);
  if (share !== undefined) return 100 - share > 0 ? 100 - share : null;
  if (!showCalculated || plan.cycle_discounts) return null;
  const months = cycleMonths[key];
  const price = cyclePrice(plan, key);
  if (months === undefined || price === null) return null;
  const reference = periodicKeys.find((k) => (cyclePrice(plan, k) ?? 0) > 0);
  if (!reference) return null;
  const refMonths = cycleMonths[reference]!;
  if (months <= refMonths) return null;
  const expected = (cyclePrice(plan, reference)! / refMonths) * months;
  const mark = Math.round((1 - price / expected) * 100);
  return mark >= 1 && mark <= 100 ? mark : null;
}

/** The full price a PPanel discount was taken from, when the share is between 1 and 99. */
export function fullPrice(plan: Plan, key: CycleKey): number | null {
  const share = cycleShare(plan, key);
  const price = cyclePrice(plan, key);
  if (share === undefined || price === null || share < 1 || share > 99) return null;
  return Math.round((100 * price) / share);
}

export type StockBadge = { kind: "soldOut" } | { kind: "few"; count: number } | { kind: "unlimited" } | { kind: "left"; count: number };

export function stockBadge(plan: Plan): StockBadge {
  const limit = plan.capacity_limit;
  if (limit === null || limit === undefined) return { kind: "unlimited" };
  if (limit <= 0) return { kind: "soldOut" };
  return limit <= 4 ? { kind: "few", count: limit } : { kind: "left", count: limit };
}

export const isSoldOut = (plan: Plan) => stockBadge(plan).kind === "soldOut";

export type PlanFilter = "all" | "recurring" | "oneTime";

export function matchesFilter(plan: Plan, filter: PlanFilter): boolean {
  if (filter === "recurring") return periodicKeys.some((k) => cyclePrice(plan, k) !== null);
  if (filter === "oneTime") return cyclePrice(plan, "onetime_price") !== null;
  return true;
}

/** The plans the list shows: shown ones with at least one price. */
export const listedPlans = (plans: Plan[]) => plans.filter((p) => (p.show as unknown) !== false && p.show !== 0 && pricedCycles(p).length > 0);

export interface Feature {
  feature: string;
  support: boolean;
}

export type PlanContent = { kind: "features"; features: Feature[]; recommended: boolean } | { kind: "html"; html: string } | { kind: "text"; text: string };

const htmlTag = /<\/?[a-z][a-z0-9-]*(\s[^<>]*)?\/?>/i;

/** A JSON feature list, HTML to be cleaned, or plain text. */
export function readPlanContent(content: unknown): PlanContent {
  const text = typeof content === "string" ? content : "";
  try {
    const parsed: unknown = JSON.parse(text);
    if (Array.isArray(parsed) && parsed.length > 0) {
      const entries = parsed.filter((e): e is Record<string, unknown> => typeof e === "object" && e !== null);
      return {
        kind: "features",
        features: entries.filter((e) => typeof e.feature === "string" && e.feature !== "").map((e) => ({ feature: e.feature as string, support: e.support === true })),
        recommended: entries.some((e) => e.isrecommand === "true"),
      };
    }
  } catch {
    // not JSON: HTML or text
  }
  return htmlTag.test(text) ? { kind: "html", html: text } : { kind: "text", text };
}

/** Black or white, whichever reads better on the given #RRGGBB background. */
export function textOn(background: string): "#000000" | "#ffffff" {
  const m = /^#?([0-9a-f]{6})$/i.exec(background.trim());
  if (!m) return "#000000";
  const n = parseInt(m[1], 16);
  const channel = (c: number) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  const l = 0.2126 * channel((n >> 16) & 255) + 0.7152 * channel((n >> 8) & 255) + 0.0722 * channel(n & 255);
  return (l + 0.05) / 0.05 >= 1.05 / (l + 0.05) ? "#000000" : "#ffffff";
}
