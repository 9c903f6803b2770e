// The pending-checkout record: the idempotency key of a checkout and the
// choices it was made with, kept in local storage per middleware origin and
// product until the service has answered. While it exists every attempt
// resends the same request, so a lost reply never makes a second order, and
// a record written by another tab wins over what this tab shows.

import type { CheckoutRequest } from "@/lib/commerce/client";
import { commerceCheckoutKey } from "@/lib/stored-keys";

export { commerceCheckoutKey as pendingKey };

export interface TrafficQuote {
  cycle_ends_at_ms: number;
  proof: string;
}

/** What a checkout sends (but the product), and the cycle end its quote was for. */
export type PendingCheckout = Omit<CheckoutRequest, "product_id"> & { traffic_cycle_ends_at_ms?: number };

export type PendingStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const proofPattern = /^[0-9a-f]{64}$/;
/** The last millisecond of the year 9999. */
export const LAST_CYCLE_END_MS = 253_402_300_799_999;

const isIntFrom = (value: unknown, low: number, high = Number.MAX_SAFE_INTEGER): value is number =>
  typeof value === "number" && Number.isSafeInteger(value) && value >= low && value <= high;

/** A quote as the catalogue gives it, or null for anything else. */
export function parseTrafficQuote(value: unknown): TrafficQuote | null {
  if (value === null || typeof value !== "object") return null;
  const { cycle_ends_at_ms, proof } = value as Record<string, unknown>;
  if (!isIntFrom(cycle_ends_at_ms, 1, LAST_CYCLE_END_MS) || typeof proof !== "string" || !proofPattern.test(proof)) return null;
  return { cycle_ends_at_ms, proof };
}

function parsePending(value: unknown): PendingCheckout | null {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return null;
  const r = value as Record<string, unknown>;
  if (typeof r.request_id !== "string" || !uuid.test(r.request_id) || !isIntFrom(r.revision, 1)) return null;
  const record: PendingCheckout = { request_id: r.request_id, revision: r.revision };
  if (r.traffic_gb !== undefined) {
    if (!isIntFrom(r.traffic_gb, 1)) return null;
    record.traffic_gb = r.traffic_gb;
  }
  if (r.payment_channel !== undefined) {
    if (typeof r.payment_channel !== "string" || !uuid.test(r.payment_channel)) return null;
    record.payment_channel = r.payment_channel;
  }
  if (r.fee_minor !== undefined) {
    if (!isIntFrom(r.fee_minor, 1) || record.payment_channel === undefined) return null;
    record.fee_minor = r.fee_minor;
  }
  if (r.traffic_quote_proof !== undefined || r.traffic_cycle_ends_at_ms !== undefined) {
    const quote = parseTrafficQuote({ proof: r.traffic_quote_proof, cycle_ends_at_ms: r.traffic_cycle_ends_at_ms });
    if (!quote) return null;
    record.traffic_quote_proof = quote.proof;
    record.traffic_cycle_ends_at_ms = quote.cycle_ends_at_ms;
  }
  return record;
}

/** The stored record when it keeps every rule; a malformed one counts as absent and stays where it is. */
export function readPending(storage: PendingStorage, key: string): PendingCheckout | null {
  try {
    const text = storage.getItem(key);
    return text === null ? null : parsePending(JSON.parse(text));
  } catch {
    return null;
  }
}

/** The stored record if there is a valid one, else a new one for these choices, stored before it is used. */
export function claimPending(
  storage: PendingStorage,
  key: string,
  revision: number,
  quote: TrafficQuote | null,
  channel: string | null,
  quantity: number | null,
  fee: number,
): PendingCheckout {
  const stored = readPending(storage, key);
  if (stored) return stored;
  const record: PendingCheckout = { request_id: crypto.randomUUID(), revision };
  if (quantity !== null) record.traffic_gb = quantity;
  if (channel) {
    record.payment_channel = channel;
    if (fee !== 0) record.fee_minor = fee;
  }
  if (quote) {
    record.traffic_quote_proof = quote.proof;
    record.traffic_cycle_ends_at_ms = quote.cycle_ends_at_ms;
  }
  try {
    storage.setItem(key, JSON.stringify(record));
  } catch {
    // Without storage the record still holds for this page; only a reload loses it.
  }
  return record;
}

/** Removes the stored record only when it is still the one this request was made with. */
export function releasePending(storage: PendingStorage, key: string, record: PendingCheckout): void {
  try {
    const text = storage.getItem(key);
    if (text === null) return;
    const stored = JSON.parse(text) as { request_id?: unknown } | null;
    if (stored && stored.request_id === record.request_id) storage.removeItem(key);
  } catch {
    // A record that cannot be read or removed is left for the next attempt.
  }
}
