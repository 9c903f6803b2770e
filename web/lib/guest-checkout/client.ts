// The one caller of the middleware's guest-checkout service. Its requests
// are neither signed nor scrambled and carry no session of the user: an order
// is reached only with the bearer token the page made for it.

import { middlewareConfig } from "@/lib/middleware/client";
import { inDesktopShell, invokeCommand } from "@/lib/native-bridge";
import { BackendCommands, guestCheckoutKey } from "@/lib/stored-keys";
import { transportFetch } from "@/lib/transport/transport";
import {
  GUEST_PREFIX,
  GuestCheckoutError,
  guestOrigin,
  readCouponQuote,
  readOfferReply,
  readRecoveryCode,
  recoveryCode,
  type GuestCredentials,
  type GuestOffer,
  type GuestOffers,
  type GuestOrder,
} from "./model";

export * from "./model";

/** The guest origin of this page's deployment, or null when it may not be used. */
export function pageGuestOrigin(): string | null {
  try {
    return guestOrigin(middlewareConfig().middlewareUrl);
  } catch {
    return null;
  }
}

interface GuestRequest {
  method?: string;
  headers?: Record<string, string>;
  body?: string;
  signal?: AbortSignal;
}

export async function guestRequest<T = unknown>(origin: string, path: string, request: GuestRequest = {}): Promise<T> {
  // Nothing goes out to an origin that fails the rule, whatever the caller passed.
  if (guestOrigin(origin) !== origin) throw new GuestCheckoutError(503);
  let mapToken = "";
  try {
    mapToken = middlewareConfig().mapToken;
  } catch {
    throw new GuestCheckoutError(503);
  }
  const response = await transportFetch(
    origin + GUEST_PREFIX + path,
    { ...request, cache: "no-store", credentials: "omit", redirect: "error", referrerPolicy: "no-referrer" },
    origin,
    mapToken,
  );
  if (response.status < 200 || response.status > 299) throw new GuestCheckoutError(response.status);
  return (await response.json()) as T;
}

const bearer = (c: GuestCredentials) => "Bearer " + c.token;

export async function fetchGuestOffers(origin: string, signal?: AbortSignal): Promise<GuestOffers> {
  return readOfferReply(await guestRequest(origin, "/offer?providers=btcpay,gmpay,store&catalog=1", { signal }));
}

export async function firstGuestOffer(origin: string, signal?: AbortSignal): Promise<GuestOffer | null> {
  return (await fetchGuestOffers(origin, signal)).choices[0]?.offer ?? null;
}

export async function applyGuestCoupon(origin: string, offer: GuestOffer, code: string): Promise<GuestOffer> {
  const quote = await guestRequest(origin, "/coupon", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ offer, coupon_code: code }),
  });
  return readCouponQuote(offer, quote);
}

export function getGuestOrder(origin: string, credentials: GuestCredentials, signal?: AbortSignal): Promise<GuestOrder> {
  return guestRequest<GuestOrder>(origin, "/orders/" + encodeURIComponent(credentials.id), { headers: { Authorization: bearer(credentials) }, signal });
}

export function createGuestOrder(
  origin: string,
  credentials: GuestCredentials,
  offer: GuestOffer,
  email: string,
  password: string,
  couponCode?: string | null,
): Promise<GuestOrder> {
  const body: Record<string, unknown> = { email, password, offer, accepted_terms: true };
  if (couponCode) body.coupon_code = couponCode;
  return guestRequest<GuestOrder>(origin, "/orders/" + encodeURIComponent(credentials.id), {
    method: "POST",
    headers: { Authorization: bearer(credentials), "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
}

/** The stored credentials of a guest origin; an unreadable value or a storage failure is none. */
export function loadGuestCredentials(origin: string): GuestCredentials | null {
  try {
    return readRecoveryCode(localStorage.getItem(guestCheckoutKey(origin)));
  } catch {
    return null;
  }
}

export function saveGuestCredentials(origin: string, credentials: GuestCredentials | null): void {
  try {
    if (credentials) localStorage.setItem(guestCheckoutKey(origin), recoveryCode(credentials));
    else localStorage.removeItem(guestCheckoutKey(origin));
  } catch {
    // Without storage the code lives for this visit only.
  }
}

/** Opens a payment page: the system browser inside the shell, a new window without opener otherwise. */
export async function openGuestPayment(url: string): Promise<void> {
  if (inDesktopShell()) {
    await invokeCommand(BackendCommands.openCheckoutPayment, { url });
    return;
  }
  window.open(url, "_blank", "noopener,noreferrer");
}
