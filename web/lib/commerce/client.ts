// The one caller of the middleware's commerce service. Its requests are
// neither signed nor scrambled; they carry the session value as stored and
// are tied to that session: a reply that comes back after a sign-out or a
// change of account is dropped, even a successful one.

import { middlewareClient, middlewareConfig } from "@/lib/middleware/client";
import { readAuthData } from "@/lib/panel/session";
import { abortError, transportFetch } from "@/lib/transport/transport";

export const COMMERCE_PREFIX = "/_proxy/commerce";
export const CommerceCodes = {
  unavailable: "COMMERCE_UNAVAILABLE",
  requestFailed: "COMMERCE_REQUEST_FAILED",
} as const;

/** A refusal by the service: its HTTP status and the reply's `error` code (empty when not a text). */
export class CommerceError extends Error {
  readonly status: number;
  readonly code: string;
  constructor(status: number, code: string) {
    super(CommerceCodes.requestFailed);
    this.name = "CommerceError";
    this.status = status;
    this.code = code;
  }
}

export interface CheckoutRequest {
  product_id: string;
  request_id: string;
  revision: number;
  traffic_gb?: number;
  payment_channel?: string;
  fee_minor?: number;
  traffic_quote_proof?: string;
}

function query(values: Record<string, string>): string {
  return new URLSearchParams(values).toString();
}

async function commerceRequest<T = unknown>(path: string, signal: AbortSignal, method: string, body?: object): Promise<T> {
  const session = readAuthData();
  await middlewareClient.init();
  if (signal.aborted) throw signal.reason;
  if (readAuthData() !== session) throw abortError();
  if (!session || !middlewareClient.hasCommerce()) throw new Error(CommerceCodes.unavailable);

  const { middlewareUrl, mapToken } = middlewareConfig();
  const headers: Record<string, string> = { Authorization: session, Accept: "application/json" };
  if (body !== undefined) headers["Content-Type"] = "application/json";
  const response = await transportFetch(
    middlewareUrl + COMMERCE_PREFIX + path,
    { method, headers, body: body === undefined ? undefined : JSON.stringify(body), cache: "no-store", redirect: "error", signal },
    middlewareUrl,
    mapToken,
  );
  // Whatever the status, the reply must be JSON; an empty body is not.
  const reply: unknown = JSON.parse(await response.text());
  if (readAuthData() !== session) throw abortError();
  if (response.status < 200 || response.status > 299) {
    const code = reply !== null && typeof reply === "object" && typeof (reply as { error?: unknown }).error === "string" ? (reply as { error: string }).error : "";
    throw new CommerceError(response.status, code);
  }
  return reply as T;
}

/** Whether commerce is offered, once the middleware client has its configuration. */
export async function isCommerceAvailable(): Promise<boolean> {
  await middlewareClient.init();
  return middlewareClient.hasCommerce();
}

export function getCommerceStatus<T = unknown>(signal: AbortSignal): Promise<T> {
  return commerceRequest<T>("/status?client=app", signal, "GET");
}

export function checkIn<T = unknown>(businessDay: string, signal: AbortSignal): Promise<T> {
  return commerceRequest<T>("/checkins?" + query({ client: "app", expected_business_day: businessDay }), signal, "POST");
}

export function listCheckins<T = unknown>(month: string | null | undefined, signal: AbortSignal): Promise<T> {
  return commerceRequest<T>(month ? "/checkins?" + query({ month }) : "/checkins", signal, "GET");
}

export function listOrders<T = unknown>(cursor: string | null | undefined, signal: AbortSignal): Promise<T> {
  return commerceRequest<T>(cursor ? "/orders?" + query({ cursor }) : "/orders", signal, "GET");
}

export function getCommerceOrder<T = unknown>(id: string, signal: AbortSignal): Promise<T> {
  return commerceRequest<T>("/orders/" + encodeURIComponent(id) + "?box_calendar=true", signal, "GET");
}

export function revealCommerceOrder<T = unknown>(id: string, signal: AbortSignal): Promise<T> {
  return commerceRequest<T>("/orders/" + encodeURIComponent(id) + "/reveal?box_calendar=true", signal, "POST");
}

export function listProducts<T = unknown>(signal: AbortSignal): Promise<T> {
  return commerceRequest<T>("/products?client=app", signal, "GET");
}

/** The channel travels in the query only; the rest is the body, in the caller's key order. */
export function createCheckout<T = unknown>(request: CheckoutRequest, signal: AbortSignal): Promise<T> {
  const { payment_channel: channel, ...rest } = request;
  const path = "/checkout?client=app" + (channel ? "&" + query({ payment_channel: channel }) : "");
  return commerceRequest<T>(path, signal, "POST", rest);
}
