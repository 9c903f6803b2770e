// The commerce catalogue as the store reads it: products, their offers and the
// rules that say whether one can be bought, and the store's own addresses.

import { priceLevels, type ChannelFee, type CustomPricing } from "@/lib/commerce/money";
import { parseTrafficQuote, type TrafficQuote } from "@/lib/commerce/pending";
import { routes } from "@/lib/routes";

export const productKinds = ["digital", "blind_box", "traffic"] as const;
export type ProductKind = (typeof productKinds)[number];
/** The categories of the store, in tab order. */
export const storeKinds = ["all", "digital", "blind_box", "traffic"] as const;
export type StoreKind = (typeof storeKinds)[number];

export interface PaymentChannel {
  id: string;
  label: string;
  sandbox?: boolean;
  /** Absent: no fee; null: the channel cannot be used. */
  fee?: ChannelFee | null;
}

export interface TrafficOffer {
  traffic_bytes: number;
  expiry_rule: string;
  stackable: boolean;
  allowed_plan_ids: number[];
  custom_pricing?: CustomPricing;
}

export interface Candidate {
  name: string;
  traffic_bytes: number;
  cycle_days?: number;
  period?: string;
  weight: number;
  panel_plan_id?: number;
}

export interface BlindBoxOffer {
  candidates: Candidate[];
  per_buyer_limit: number;
  starts_at_ms: number;
  ends_at_ms: number;
}

export interface Product {
  id: string;
  kind: string;
  name: string;
  revision: number;
  amount_minor: number;
  currency: string;
  image_path?: string;
  stock_unlimited?: boolean;
  stock_available?: number;
  payment_channels?: PaymentChannel[];
  instructions?: string;
  after_sales?: string;
  traffic_quote?: unknown;
  details?: unknown;
}

export interface Catalogue {
  products: Product[];
  sandbox?: boolean;
  panel_currency?: string;
  panel_currency_symbol?: string;
}

export const GIB = 1_073_741_824;
/** The latest end of a sale window the service accepts. */
export const LAST_SALE_END_MS = 8_640_000_000_000_000;
const periodKeys = new Set(["month_price", "quarter_price", "half_year_price", "year_price", "two_year_price", "three_year_price"]);

const positiveInt = (value: unknown): value is number => typeof value === "number" && Number.isSafeInteger(value) && value >= 1;
const record = (value: unknown): Record<string, unknown> | null => (value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null);

/** Whether a trimmed text has something in it. */
export function hasText(value: unknown): value is string {
  return typeof value === "string" && value.trim() !== "";
}

/** The traffic offer of a pack when every rule holds, custom pricing checked against the product's price. */
export function validTrafficOffer(details: unknown, amountMinor: unknown): TrafficOffer | null {
  const d = record(details);
  if (!d || !positiveInt(d.traffic_bytes) || d.expiry_rule !== "current_cycle" || typeof d.stackable !== "boolean") return null;
  const ids = d.allowed_plan_ids;
  if (!Array.isArray(ids) || ids.length < 1 || ids.length > 100 || !ids.every(positiveInt) || new Set(ids).size !== ids.length) return null;
  if (d.custom_pricing !== undefined) {
    if (d.traffic_bytes !== GIB || !priceLevels(d.custom_pricing, amountMinor)) return null;
  }
  return d as unknown as TrafficOffer;
}

function validCandidate(value: unknown): value is Candidate {
  const c = record(value);
  if (!c || !hasText(c.name) || !positiveInt(c.traffic_bytes) || !positiveInt(c.weight)) return false;
  const byDays = c.cycle_days !== undefined;
  const byPeriod = c.period !== undefined;
  if (byDays === byPeriod) return false;
  return byDays ? positiveInt(c.cycle_days) : typeof c.period === "string" && periodKeys.has(c.period);
}

/** The blind-box offer when every rule holds: 2 to 100 candidates whose weights add up exactly, and a sale window. */
export function validBlindBoxOffer(details: unknown): BlindBoxOffer | null {
  const d = record(details);
  if (!d || !Array.isArray(d.candidates) || d.candidates.length < 2 || d.candidates.length > 100 || !d.candidates.every(validCandidate)) return null;
  const total = (d.candidates as Candidate[]).reduce((sum, c) => sum + c.weight, 0);
  if (!Number.isSafeInteger(total)) return null;
  if (!positiveInt(d.per_buyer_limit) || !positiveInt(d.starts_at_ms) || !positiveInt(d.ends_at_ms)) return null;
  if (d.starts_at_ms >= d.ends_at_ms || d.ends_at_ms > LAST_SALE_END_MS) return null;
  return d as unknown as BlindBoxOffer;
}

/** The custom pricing of a valid traffic pack, or null for a pack of a fixed size and every other product. */
export function customPricing(product: Product): CustomPricing | null {
  if (product.kind !== "traffic") return null;
  return validTrafficOffer(product.details, product.amount_minor)?.custom_pricing ?? null;
}

/** Whether a product may be bought at all; a traffic pack's quote is checked at checkout. */
export function isPurchasable(product: Product): boolean {
  switch (product.kind) {
    case "digital":
      return true;
    case "traffic":
      return validTrafficOffer(product.details, product.amount_minor) !== null;
    case "blind_box":
      return hasText(product.after_sales) && validBlindBoxOffer(product.details) !== null;
    default:
      return false;
  }
}

/** The product's quote, when it is a traffic pack with one. */
export function productQuote(product: Product): TrafficQuote | null {
  return product.kind === "traffic" ? parseTrafficQuote(product.traffic_quote) : null;
}

const imagePrefix = "/_proxy/commerce/product-images/";
const imagePattern = /^\/_proxy\/commerce\/product-images\/([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})\/[0-9a-f]{64}$/;

/** The cover's path when it is the one form the service gives, for this very product. */
export function acceptedImagePath(product: Pick<Product, "id" | "image_path">): string | null {
  const path = product.image_path;
  if (typeof path !== "string" || !path.startsWith(imagePrefix)) return null;
  const match = imagePattern.exec(path);
  return match && typeof product.id === "string" && match[1] === product.id.toLowerCase() ? path : null;
}

export function isStoreKind(value: unknown): value is StoreKind {
  return typeof value === "string" && (storeKinds as readonly string[]).includes(value);
}

/** The store's address for a category: "all" is the bare store. */
export function storeHref(kind: StoreKind = "all"): string {
  return kind === "all" ? routes.store : routes.store + "?" + new URLSearchParams({ kind }).toString();
}

/** The store's address for a product, with the category it was opened from. */
export function productHref(id: string, kind?: StoreKind | null): string {
  const q = new URLSearchParams({ id });
  if (kind) q.set("kind", kind);
  return routes.store + "?" + q.toString();
}

/** Where the store's "Order history" link goes. */
export const orderHistoryHref = routes.profileOrders;

/** Where a created commerce order is shown. */
export function commerceOrderHref(orderId: string): string {
  return routes.order + "?source=commerce&id=" + encodeURIComponent(orderId);
}

/** What the plans page offers of the store: a store link for anything but blind boxes, a blind-box link when one can be bought. */
export function storeShortcuts(products: readonly Product[]): { store: boolean; blindBoxes: boolean } {
  return {
    store: products.some((p) => p.kind !== "blind_box"),
    blindBoxes: products.some((p) => p.kind === "blind_box" && isPurchasable(p)),
  };
}
