// The guest checkout's records and the rules they must keep. Everything the
// service sends is checked here before a page shows it or sends it back:
// an offer that breaks a rule is never offered, and a coupon quote that does
// not add up to its offer is never paid.

export const GUEST_PREFIX = "/_proxy/guest-checkout/v1";

export const guestPeriods = ["month_price", "quarter_price", "half_year_price", "year_price", "two_year_price", "three_year_price"] as const;
export type GuestPeriod = (typeof guestPeriods)[number];

export const guestStages = ["preparing_payment", "awaiting_payment", "confirming_payment", "activating", "completed", "closed", "needs_review"] as const;
export type GuestStage = (typeof guestStages)[number];
const terminalStages: ReadonlySet<string> = new Set(["completed", "closed", "needs_review"]);

export type GuestProvider = "btcpay" | "gmpay" | "store";

/** One purchasable combination of plan, period and payment method; amounts in fen. */
export interface GuestOffer {
  plan_id: number;
  plan_name: string;
  period?: GuestPeriod;
  provider?: GuestProvider;
  channel_id: number;
  store_channel_id?: string;
  channel_label?: string;
  fee_minor?: number;
  amount_minor: number;
  terms_url: string | null;
  discount_minor?: number;
}

export interface GuestChoice {
  offer: GuestOffer;
  methods: GuestOffer[];
}

export interface GuestOffers {
  choices: GuestChoice[];
  coupons: boolean;
  emailSuffixes: string[];
}

export interface GuestCredentials {
  id: string;
  token: string;
}

export interface GuestOrder {
  id: string;
  stage: GuestStage | string;
  offer?: GuestOffer;
  payment_url?: string;
  payment_received?: boolean;
}

/** A refusal: the service's HTTP status, 503 for the page's own checks, 409 for a refused coupon quote. */
export class GuestCheckoutError extends Error {
  readonly status: number;
  constructor(status: number) {
    super("Guest checkout request failed");
    this.name = "GuestCheckoutError";
    this.status = status;
  }
}

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const TOKEN = /^[A-Za-z0-9_-]{43}$/;
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
const loopbackHosts = new Set(["localhost", "127.0.0.1", "[::1]"]);

type Loose = Record<string, unknown>;
const isObject = (v: unknown): v is Loose => v !== null && typeof v === "object" && !Array.isArray(v);
const isText = (v: unknown): v is string => typeof v === "string" && v.trim() !== "";
const isSafeAtLeast = (v: unknown, min: number): v is number => Number.isSafeInteger(v) && (v as number) >= min;

export const isUuidV4 = (v: unknown): v is string => typeof v === "string" && UUID_V4.test(v);

/**
 * The guest origin of a middleware URL (every trailing "/" removed), or null
 * when requests must not go there: not https (http only for a loopback host),
 * or with a user name, password, query or fragment.
 */
export function guestOrigin(middlewareUrl: string): string | null {
  const origin = middlewareUrl.replace(/\/+$/, "");
  let url: URL;
  try {
    url = new URL(origin);
  } catch {
    return null;
  }
  const schemeOk = url.protocol === "https:" || (url.protocol === "http:" && loopbackHosts.has(url.hostname));
  if (!schemeOk || url.username !== "" || url.password !== "") return null;
  // An empty "?" or "#" parses away; the text itself must hold neither.
  if (url.search !== "" || url.hash !== "" || origin.includes("?") || origin.includes("#")) return null;
  return origin;
}

/** An https URL without user name or password, in its normalised full form; anything else is none. */
export function safeHttpsUrl(value: unknown): string | null {
  if (typeof value !== "string") return null;
  try {
    const url = new URL(value);
    if (url.protocol !== "https:" || url.username !== "" || url.password !== "") return null;
    return url.href;
  } catch {
    return null;
  }
}

export const offerPeriod = (offer: Pick<GuestOffer, "period">): GuestPeriod => offer.period ?? "month_price";
export const offerProvider = (offer: Pick<GuestOffer, "provider">): GuestProvider => offer.provider ?? "btcpay";

/** Whether a value is a valid offer; a coupon quote may in addition carry `discount_minor`. */
export function isGuestOffer(value: unknown, asQuote = false): value is GuestOffer {
  if (!isObject(value)) return false;
  const o = value;
  if (!isSafeAtLeast(o.plan_id, 1) || !isText(o.plan_name)) return false;
  if (o.period !== undefined && !(guestPeriods as readonly unknown[]).includes(o.period)) return false;
  if (o.provider !== undefined && o.provider !== "btcpay" && o.provider !== "gmpay" && o.provider !== "store") return false;
  const provider = (o.provider as GuestProvider | undefined) ?? "btcpay";
  if (!Number.isSafeInteger(o.channel_id)) return false;
  const channel = o.channel_id as number;
  if (provider === "btcpay" ? channel < 1 : provider === "gmpay" ? channel < 0 : channel !== 0) return false;
  if (provider === "store") {
    if (!isUuidV4(o.store_channel_id)) return false;
    if (!isText(o.channel_label) || [...o.channel_label].length > 256 || CONTROL.test(o.channel_label)) return false;
    if (!isSafeAtLeast(o.fee_minor, 0)) return false;
  } else if (o.store_channel_id !== undefined || o.channel_label !== undefined || o.fee_minor !== undefined) {
    return false;
  }
  if (!isSafeAtLeast(o.amount_minor, provider === "btcpay" ? 1 : 2)) return false;
  if (provider === "store" && !Number.isSafeInteger((o.amount_minor as number) + (o.fee_minor as number))) return false;
  if (!("terms_url" in o) || (o.terms_url !== null && !isHttpsWithoutUser(o.terms_url))) return false;
  if (o.discount_minor !== undefined && !asQuote) return false;
  return true;
}

function isHttpsWithoutUser(value: unknown): boolean {
  return safeHttpsUrl(value) !== null;
}

export const offerKey = (offer: GuestOffer): string => offer.plan_id + ":" + offerPeriod(offer);
export const methodKey = (offer: GuestOffer): string => offerProvider(offer) + ":" + (offer.store_channel_id ?? offer.channel_id);
export const methodLabel = (offer: GuestOffer): string => offer.channel_label ?? (offer.provider === "gmpay" ? "GMPAY" : "BTCPay");
export const payableMinor = (offer: GuestOffer): number => offer.amount_minor + (offer.fee_minor ?? 0);

/** The reply's offers grouped by plan and period, in order of first appearance. */
export function groupGuestOffers(offers: readonly unknown[]): GuestChoice[] {
  const choices = new Map<string, GuestChoice>();
  for (const entry of offers) {
    if (!isGuestOffer(entry)) continue;
    const group = choices.get(offerKey(entry));
    if (!group) {
      choices.set(offerKey(entry), { offer: entry, methods: [entry] });
      continue;
    }
    const first = group.offer;
    const samePlan = entry.amount_minor === first.amount_minor && entry.terms_url === first.terms_url && entry.plan_name === first.plan_name;
    if (samePlan && !group.methods.some((m) => methodKey(m) === methodKey(entry))) group.methods.push(entry);
  }
  return [...choices.values()];
}

/** The offer reply, checked; a reply that breaks a rule fails with 503. */
export function readOfferReply(reply: unknown): GuestOffers {
  const refuse = () => new GuestCheckoutError(503);
  if (!isObject(reply) || reply.currency !== "CNY" || !isGuestOffer(reply.offer)) throw refuse();
  if (reply.period !== offerPeriod(reply.offer)) throw refuse();
  if (reply.offers !== undefined && !Array.isArray(reply.offers)) throw refuse();
  if (reply.coupons !== undefined && typeof reply.coupons !== "boolean") throw refuse();
  const suffixes = reply.email_whitelist_suffix;
  if (suffixes !== undefined && (!Array.isArray(suffixes) || !suffixes.every(isText))) throw refuse();
  return {
    choices: groupGuestOffers([reply.offer, ...((reply.offers as unknown[] | undefined) ?? [])]),
    coupons: reply.coupons === true,
    emailSuffixes: (suffixes as string[] | undefined) ?? [],
  };
}

/** A coupon quote, checked against the offer it was asked for; anything else fails with 409. */
export function readCouponQuote(offer: GuestOffer, quote: unknown): GuestOffer {
  const refuse = () => new GuestCheckoutError(409);
  if (!isGuestOffer(quote, true)) throw refuse();
  const same =
    quote.store_channel_id === offer.store_channel_id &&
    quote.channel_label === offer.channel_label &&
    quote.plan_id === offer.plan_id &&
    offerPeriod(quote) === offerPeriod(offer) &&
    quote.terms_url === offer.terms_url &&
    quote.plan_name === offer.plan_name &&
    quote.channel_id === offer.channel_id &&
    offerProvider(quote) === offerProvider(offer);
  if (!same || (quote.fee_minor ?? 0) > (offer.fee_minor ?? 0)) throw refuse();
  if (!isSafeAtLeast(quote.amount_minor, 1) || !isSafeAtLeast(quote.discount_minor, 1)) throw refuse();
  if (quote.amount_minor + quote.discount_minor !== offer.amount_minor) throw refuse();
  return quote;
}

export const isTerminalStage = (stage: unknown): boolean => typeof stage === "string" && terminalStages.has(stage);

// ---- Credentials and the recovery code

function base64Url(bytes: Uint8Array): string {
  let binary = "";
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

/** Fresh credentials: a random UUID and 32 random bytes. */
export function newGuestCredentials(): GuestCredentials {
  const bytes = new Uint8Array(32);
  crypto.getRandomValues(bytes);
  return { id: crypto.randomUUID().toLowerCase(), token: base64Url(bytes) };
}

export const recoveryCode = (c: GuestCredentials): string => c.id + "." + c.token;

/** The credentials a typed or stored recovery code stands for, or null. */
export function readRecoveryCode(text: unknown): GuestCredentials | null {
  if (typeof text !== "string") return null;
  const parts = text.trim().split(".");
  if (parts.length !== 2 || !UUID_V4.test(parts[0]) || !TOKEN.test(parts[1])) return null;
  return { id: parts[0], token: parts[1] };
}

export const sameCredentials = (a: GuestCredentials | null, b: GuestCredentials | null): boolean =>
  a !== null && b !== null && a.id === b.id && a.token === b.token;

// ---- What a failed order creation means for the page

export interface CreationFailure {
  /** The guest-checkout text to show. */
  message: "missing" | "rejected" | "failed";
  /** The credentials stored before the submit have no order. */
  markMissing: boolean;
  /** The order may exist after all: the polling clears the message once it shows. */
  uncertain: boolean;
  /** Drop the coupon's quote and code, and fetch the offers again. */
  refreshOffers: boolean;
}

export function creationFailure(error: unknown, storedBefore: boolean): CreationFailure {
  const status = error instanceof GuestCheckoutError ? error.status : null;
  const refreshOffers = status === 404 || status === 409;
  if (status === 404 && storedBefore) return { message: "missing", markMissing: true, uncertain: false, refreshOffers };
  const uncertain = status === null || status >= 500;
  const message = status === 409 || status === 422 ? "rejected" : "failed";
  return { message, markMissing: false, uncertain, refreshOffers };
}

/** A fen amount with two decimals, exact ("1234" gives "12.34"). */
export function fenText(minor: number): string {
  const sign = minor < 0 ? "-" : "";
  const abs = Math.abs(minor);
  return sign + Math.trunc(abs / 100) + "." + String(abs % 100).padStart(2, "0");
}
