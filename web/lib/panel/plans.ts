// The plan list in one shape for both families: PPanel's subscription
// products are converted into the Xboard family's plan record.

import { byFamily, ppanelData, requestForm, requestGet } from "./client";
import type { GetOptions, PanelPlan } from "./types";

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);

/** Cycle keys in cycle order; `reset_price` (a traffic reset pack) is last. */
export const cycleKeys = [
  "month_price",
  "quarter_price",
  "half_year_price",
  "year_price",
  "two_year_price",
  "three_year_price",
  "onetime_price",
  "reset_price",
] as const;
export type CycleKey = (typeof cycleKeys)[number];

/** A plan of the list, with the PPanel-only fields a converted plan carries. */
export interface Plan extends PanelPlan {
  cycle_quantities?: Partial<Record<CycleKey, number>>;
  cycle_discounts?: Partial<Record<CycleKey, number>>;
  ppanel_unit_time?: string;
}

/**
 * A description that is a JSON object (PPanel keeps one) becomes its
 * description followed by the label of each feature, the non-empty parts
 * joined by a blank line; any other text stays as it is.
 */
export function planDescriptionText(description: unknown): string {
  const text = typeof description === "string" ? description : description === null || description === undefined ? "" : String(description);
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return text;
  }
  if (!isObj(parsed)) return text;
  const parts: string[] = [];
  if (typeof parsed.description === "string") parts.push(parsed.description.trim());
  if (Array.isArray(parsed.features)) {
    for (const f of parsed.features) if (isObj(f) && typeof f.label === "string") parts.push(f.label.trim());
  }
  return parts.filter((p) => p !== "").join("\n\n");
}

const positiveInteger = (v: unknown): v is number => typeof v === "number" && Number.isInteger(v) && v > 0;

/** The charged share (0..100) of quantity q: the smallest applicable discount, 100 when none applies. */
function chargedShare(discounts: Obj[], q: number): number {
  let share = 100;
  for (const d of discounts) {
    const quantity = typeof d.quantity === "number" && Number.isFinite(d.quantity) ? d.quantity : 0;
    const value = d.discount === undefined || d.discount === null ? 100 : Number(d.discount);
    if (!Number.isFinite(value) || value < 0 || value > 100) continue;
    if (quantity <= q && value < share) share = value;
  }
  return share;
}

/** One PPanel subscription product as a plan record. */
export function mapPPanelPlan(raw: unknown): Plan {
  const p = isObj(raw) ? raw : {};
  const plan: Plan = {
    id: Number(p.id ?? 0),
    group_id: 0,
    transfer_enable: 0,
    name: String(p.name ?? ""),
    show: 1,
    sort: "0",
    renew: 0,
    content: planDescriptionText(p.description),
    month_price: null,
    quarter_price: null,
    half_year_price: null,
    year_price: null,
    two_year_price: null,
    three_year_price: null,
    onetime_price: null,
    reset_price: null,
    reset_traffic_method: null,
    created_at: 0,
    updated_at: 0,
    capacity_limit: typeof p.inventory === "number" && p.inventory >= 0 ? p.inventory : null,
  };
  if (typeof p.unit_time === "string" && p.unit_time !== "") plan.ppanel_unit_time = p.unit_time;
  const unit = typeof p.unit_price === "number" && Number.isFinite(p.unit_price) ? p.unit_price : null;
  if (unit === null) return plan;
  const discounts = Array.isArray(p.discount) ? p.discount.filter(isObj) : [];
  const quantities = [1];
  for (const d of discounts) if (positiveInteger(d.quantity) && !quantities.includes(d.quantity)) quantities.push(d.quantity);
  quantities.sort((a, b) => a - b);
  const used = quantities.slice(0, 7);
  plan.cycle_quantities = {};
  plan.cycle_discounts = {};
  used.forEach((q, i) => {
    const key = cycleKeys[i];
    const share = chargedShare(discounts, q);
    (plan as Record<string, unknown>)[key] = Math.round((unit * q * share) / 100);
    plan.cycle_quantities![key] = q;
    plan.cycle_discounts![key] = share;
  });
  return plan;
}

const sold = (v: unknown) => v !== false && v !== 0;

/** {data: plans} of the current family; PPanel's hidden or unsold products are left out. */
export function fetchPlans(options: GetOptions = {}): Promise<{ data: Plan[] }> {
  return byFamily(
    async () => {
      const data = await ppanelData<{ list?: unknown[] } | null>("/v1/public/subscribe/list", options);
      const list = Array.isArray(data?.list) ? data.list : [];
      return { data: list.filter((e) => isObj(e) && sold(e.show) && sold(e.sell)).map(mapPPanelPlan) };
    },
    () => requestGet<{ data: Plan[] }>("/user/plan/fetch", options),
  );
}

/** Months per periodic cycle key, for calculated discounts. */
export const cycleMonths: Partial<Record<CycleKey, number>> = {
  month_price: 1,
  quarter_price: 3,
  half_year_price: 6,
  year_price: 12,
  two_year_price: 24,
  three_year_price: 36,
};

export const periodicKeys = cycleKeys.slice(0, 6);

export const cyclePrice = (plan: Plan, key: CycleKey): number | null => {
  const v = (plan as unknown as Record<string, unknown>)[key];
  return typeof v === "number" && Number.isFinite(v) ? v : null;
};

/** The cycles the plan sells, in cycle order. */
export function pricedCycles(plan: Plan): CycleKey[] {
  return cycleKeys.filter((k) => cyclePrice(plan, k) !== null);
}

/** The cycle a plan shows first: the first priced one, the reset pack only when nothing else is sold. */
export function firstCycle(plan: Plan): CycleKey | null {
  const priced = pricedCycles(plan);
  return priced.find((k) => k !== "reset_price") ?? priced[0] ?? null;
}

/** The Xboard family's coupon answer (`data`): type 1 a fixed amount in hundredths, 2 a percentage. */
export interface Coupon {
  name: string;
  type: number;
  value: number;
}

export async function checkCoupon(code: string, planId: number): Promise<Coupon> {
  const answer = await requestForm<{ data?: unknown }>("/user/coupon/check", { code, plan_id: planId });
  const data = isObj(answer) && isObj(answer.data) ? answer.data : null;
  if (!data) throw new Error("Coupon is not available");
  return { name: String(data.name ?? ""), type: Number(data.type), value: Number(data.value) };
}

/** The discount in hundredths a coupon gives on a price; a percentage is rounded down. */
export function couponDiscount(coupon: Coupon | null, price: number): number {
  if (!coupon || !Number.isFinite(coupon.value) || coupon.value <= 0) return 0;
  if (coupon.type === 1) return Math.round(coupon.value);
  if (coupon.type === 2) return Math.floor((price * coupon.value) / 100);
  return 0;
}
