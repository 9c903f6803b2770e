// What the product view shows and allows, worked out from the product, the
// pending checkout (if any), the user's choices and the time, in one pure
// function so that every rule can be checked without a page.

import { CommerceError } from "@/lib/commerce/client";
import { channelFee, quoteTraffic, type FeeAndTotal, type TrafficQuoteResult } from "@/lib/commerce/money";
import type { PendingCheckout, TrafficQuote } from "@/lib/commerce/pending";
import { customPricing, isPurchasable, productQuote, type Catalogue, type PaymentChannel, type Product } from "@/lib/commerce/products";
import type { CustomPricing } from "@/lib/commerce/money";

/** The longest delay a browser timer takes; a later cycle end is waited for in steps. */
export const MAX_TIMER_MS = 2_147_483_647;

/** Texts of the status line that takes the button's place. */
export type BlockedReason = "invalid" | "cutoffPassed" | "cutoffUnavailable" | "productUnavailable" | "paymentUnavailable";

export interface CheckoutInput {
  product: Product;
  catalogue: Pick<Catalogue, "sandbox">;
  pending: PendingCheckout | null;
  /** The channel the user chose; null until they choose. */
  chosen: string | null;
  /** The picker's digits as typed. */
  typed: string;
  now: number;
}

export interface CheckoutView {
  purchasable: boolean;
  pricing: CustomPricing | null;
  quantity: number;
  quote: TrafficQuoteResult | null;
  /** The channels as listed by the product; null without a list. */
  channels: PaymentChannel[] | null;
  /** The listed channel in force, or null (default channel, or a pending channel no longer listed). */
  channel: PaymentChannel | null;
  /** The channel sent with a checkout: the listed or pending channel, or null for the service's default. */
  channelId: string | null;
  showChannels: boolean;
  fee: FeeAndTotal | null;
  sandbox: boolean;
  /** The quote the order is made against: the pending record's, else the product's. */
  cycleQuote: TrafficQuote | null;
  canCheckout: boolean;
  blocked: BlockedReason | null;
  /** When the view must be worked out again because a cycle end passes, without a pending checkout. */
  recheckAt: number | null;
}

/** The default channel: the first not marked sandbox, else the first. */
export function defaultChannel(channels: readonly PaymentChannel[]): PaymentChannel | null {
  return channels.find((c) => c.sandbox !== true) ?? channels[0] ?? null;
}

/** The picker's digits as a quantity; anything else is 0. */
export function typedQuantity(typed: string): number {
  return /^\d{1,8}$/.test(typed) ? Number(typed) : 0;
}

export function checkoutView({ product, catalogue, pending, chosen, typed, now }: CheckoutInput): CheckoutView {
  const purchasable = isPurchasable(product);
  const pricing = purchasable ? customPricing(product) : null;
  const quantity = pricing ? (pending?.traffic_gb ?? typedQuantity(typed)) : 1;
  const quote = pricing ? quoteTraffic(pricing, product.amount_minor, quantity) : null;
  const base = pricing ? (quote?.total ?? null) : product.amount_minor;

  const channels = Array.isArray(product.payment_channels) ? product.payment_channels : null;
  let channel: PaymentChannel | null = null;
  let channelId: string | null = null;
  if (pending) {
    // A pending record without a channel stands for the service's default, never matched against the list.
    channelId = pending.payment_channel ?? null;
    channel = channelId && channels ? (channels.find((c) => c.id === channelId) ?? null) : null;
  } else if (channels) {
    channel = (chosen !== null ? channels.find((c) => c.id === chosen) : undefined) ?? defaultChannel(channels);
    channelId = channel?.id ?? null;
  }
  const showChannels = channels !== null && channels.length > 0 && (!pending || channel !== null);
  const fee = base === null ? null : channelFee(base, channel ? channel.fee : undefined, pending);
  const sandbox = channel ? channel.sandbox === true : catalogue.sandbox === true && ((pending !== null && !pending.payment_channel) || channels === null);

  const productCycle = productQuote(product);
  const cycleQuote: TrafficQuote | null = pending
    ? pending.traffic_quote_proof && pending.traffic_cycle_ends_at_ms
      ? { proof: pending.traffic_quote_proof, cycle_ends_at_ms: pending.traffic_cycle_ends_at_ms }
      : null
    : productCycle;
  const isTraffic = product.kind === "traffic";
  const channelOk = pending !== null || channel !== null || channels === null;
  const quantityOk = !pricing || quote !== null;
  const offerOk = isTraffic ? pending !== null || (purchasable && productCycle !== null && productCycle.cycle_ends_at_ms > now) : purchasable;
  const canCheckout = quantityOk && fee !== null && channelOk && offerOk;

  let blocked: BlockedReason | null = null;
  if (!canCheckout) {
    if (!quantityOk) blocked = "invalid";
    else if (fee !== null && channelOk) blocked = isTraffic && purchasable ? (productCycle ? "cutoffPassed" : "cutoffUnavailable") : "productUnavailable";
    else blocked = "paymentUnavailable";
  }
  const recheckAt = !pending && productCycle && productCycle.cycle_ends_at_ms > now ? productCycle.cycle_ends_at_ms : null;
  return { purchasable, pricing, quantity, quote, channels, channel, channelId, showChannels, fee, sandbox, cycleQuote, canCheckout, blocked, recheckAt };
}

/** The delay of the next re-evaluation, capped at what a timer takes. */
export function recheckDelay(recheckAt: number, now: number): number {
  return Math.min(Math.max(recheckAt - now, 0), MAX_TIMER_MS);
}

/**
 * Whether a claimed record differs from what the page showed: then another tab
 * made it, and the page shows it instead of sending anything.
 */
export function differsFromScreen(claimed: PendingCheckout, view: CheckoutView, hadPending: boolean, isTraffic: boolean): boolean {
  if ((claimed.payment_channel ?? null) !== view.channelId) return true;
  if ((claimed.fee_minor ?? 0) !== (view.fee?.fee ?? 0)) return true;
  if (!hadPending && (claimed.traffic_gb ?? null) !== (view.pricing ? view.quantity : null)) return true;
  if (isTraffic) {
    if ((claimed.traffic_quote_proof ?? null) !== (view.cycleQuote?.proof ?? null)) return true;
    if ((claimed.traffic_cycle_ends_at_ms ?? null) !== (view.cycleQuote?.cycle_ends_at_ms ?? null)) return true;
  }
  return false;
}

/** The message keys of the service's refusals that end a pending checkout. */
export const checkoutRefusals = {
  invalid_request: "offerChanged",
  quote_changed: "offerChanged",
  product_unavailable: "productUnavailable",
  checkout_disabled: "paymentUnavailable",
  commerce_store_required: "productUnavailable",
  stock_unavailable: "outOfStock",
  checkout_already_pending: "alreadyPending",
} as const;

export type RefusalKey = (typeof checkoutRefusals)[keyof typeof checkoutRefusals];

/** The refusal's message key when the service settled the request with a listed 4xx code; null for everything else. */
export function checkoutRefusal(error: unknown): RefusalKey | null {
  if (!(error instanceof CommerceError) || error.status < 400 || error.status > 499) return null;
  return Object.prototype.hasOwnProperty.call(checkoutRefusals, error.code) ? checkoutRefusals[error.code as keyof typeof checkoutRefusals] : null;
}

export const ORDER_REFERENCE_MISSING = "COMMERCE_ORDER_REFERENCE_MISSING";

/** The created order's id, or the failure a reply without one counts as. */
export function orderIdOf(reply: unknown): string {
  const id = reply !== null && typeof reply === "object" ? (reply as { order_id?: unknown }).order_id : undefined;
  if (typeof id !== "string" || id === "") throw new Error(ORDER_REFERENCE_MISSING);
  return id;
}
