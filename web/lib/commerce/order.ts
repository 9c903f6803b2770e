// The commerce order as the order view reads it, and the rules that decide
// what the view shows of it: the payment link, the traffic-pack figures, the
// blind-box result and the drag that opens the box.

import type { MoneyCatalogue } from "./money";

export interface Candidate {
  name: string;
  traffic_bytes: number;
  cycle_days?: number;
  period?: string;
  weight?: number;
  panel_plan_id?: unknown;
}

export interface TrafficPack {
  cycle_ends_at_ms?: unknown;
  cycle_closed?: unknown;
  granted_bytes?: unknown;
  panel_remaining_at_delivery_bytes?: unknown;
  panel_observed_at_ms?: unknown;
  current_panel?: { remaining_bytes?: unknown; observed_at_ms?: unknown } | null;
}

export interface CommerceOrder extends MoneyCatalogue {
  id: string;
  product_name?: string;
  product_type?: "digital" | "blind_box" | "traffic" | string;
  amount_minor?: number;
  currency?: string;
  created_at_ms?: number;
  created_at?: number;
  sandbox?: boolean;
  payment_status?: string | null;
  fulfillment_status?: string | null;
  refund_status?: string | null;
  payment_url?: string | null;
  delivered_code?: string | null;
  delivered_code_format?: string | null;
  delivered_code_revoked?: boolean;
  blind_box?: { state?: string; result?: unknown } | null;
  traffic_pack?: TrafficPack | null;
  native_order_link?: unknown;
}

/** A payment page the view may offer: https, with a host, without user name or password. */
export function securePaymentUrl(value: unknown): string | null {
  if (typeof value !== "string") return null;
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    return null;
  }
  return url.protocol === "https:" && url.hostname !== "" && url.username === "" && url.password === "" ? url.href : null;
}

/** The order's creation time in milliseconds: `created_at_ms`, else `created_at` in seconds. */
export function orderCreatedMs(order: Pick<CommerceOrder, "created_at_ms" | "created_at">): number | null {
  if (validTime(order.created_at_ms)) return order.created_at_ms as number;
  const seconds = order.created_at;
  return typeof seconds === "number" && validTime(seconds * 1000) ? seconds * 1000 : null;
}

const MAX_TIME_MS = 253_402_300_799_999;

export function validSize(value: unknown): value is number {
  return typeof value === "number" && Number.isSafeInteger(value) && value >= 0;
}

export function validTime(value: unknown): value is number {
  return typeof value === "number" && Number.isInteger(value) && value >= 1 && value <= MAX_TIME_MS;
}

/** What the traffic-pack card shows; null when the pack gives nothing to show. */
export interface TrafficPackView {
  granted: number | null;
  current: number | null;
  /** Shown only where it tells something the current figure does not. */
  atDelivery: number | null;
  deliveredAt: number | null;
  updatedAt: number | null;
  cutoff: number | null;
  closed: boolean;
}

export function trafficPackView(pack: TrafficPack | null | undefined): TrafficPackView | null {
  if (!pack || typeof pack !== "object") return null;
  const cutoff = validTime(pack.cycle_ends_at_ms) ? pack.cycle_ends_at_ms : null;
  const granted = validSize(pack.granted_bytes) ? pack.granted_bytes : null;
  const delivery = validSize(pack.panel_remaining_at_delivery_bytes) ? pack.panel_remaining_at_delivery_bytes : null;
  const panel = pack.current_panel && typeof pack.current_panel === "object" ? pack.current_panel : null;
  const current = panel && validSize(panel.remaining_bytes) && validTime(panel.observed_at_ms) ? panel.remaining_bytes : null;
  const closed = pack.cycle_closed === true;
  if (cutoff === null && granted === null && delivery === null && current === null && !closed) return null;
  const deliveredAt = delivery !== null && validTime(pack.panel_observed_at_ms) ? pack.panel_observed_at_ms : null;
  const observed = current !== null ? (panel!.observed_at_ms as number) : null;
  const updatedAt = observed !== null && (deliveredAt === null || Math.floor(observed / 1000) !== Math.floor(deliveredAt / 1000)) ? observed : null;
  return {
    granted,
    current,
    atDelivery: delivery !== null && (current === null || current !== delivery) ? delivery : null,
    deliveredAt,
    updatedAt,
    cutoff,
    closed,
  };
}

const periods = new Set(["month_price", "quarter_price", "half_year_price", "year_price", "two_year_price", "three_year_price"]);
const positiveInt = (v: unknown): v is number => typeof v === "number" && Number.isSafeInteger(v) && v > 0;

/** A blind-box result that can be shown: a named plan with its traffic and its length. */
export function validCandidate(value: unknown): value is Candidate {
  if (!value || typeof value !== "object") return false;
  const c = value as Record<string, unknown>;
  if (typeof c.name !== "string" || c.name.trim() === "" || !positiveInt(c.traffic_bytes)) return false;
  if (c.cycle_days !== undefined && c.cycle_days !== null) return positiveInt(c.cycle_days);
  return typeof c.period === "string" && periods.has(c.period);
}

/** The result of an order's blind box, when the service says it was revealed. */
export function revealedResult(box: CommerceOrder["blind_box"]): Candidate | null {
  return box && box.state === "revealed" && validCandidate(box.result) ? box.result : null;
}

export const REVEAL_THRESHOLD = 0.88;

/** Progress of the seal drag: a leftward pull over 90/200 of the panel's width tears it fully. */
export function dragProgress(start: number, startX: number, x: number, panelWidth: number): number {
  if (!(panelWidth > 0)) return start;
  const progress = start + (startX - x) / ((panelWidth * 90) / 200);
  return Math.min(1, Math.max(0, progress));
}

// A pull that lands exactly on the threshold must not miss it by a rounding error.
export function dragOpens(progress: number): boolean {
  return progress >= REVEAL_THRESHOLD - 1e-9;
}

export const OPENING_MS = 1920;
