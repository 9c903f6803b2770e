// Panel orders in the Xboard family's record shape; PPanel orders are
// converted on the way in.

import { middlewareClient } from "@/lib/middleware/client";
import { byFamily, fetchOrderPage, ppanelData, requestForm, requestGet, requestJson, toUnixMillis, toUnixSeconds } from "./client";
import { planDescriptionText } from "./plans";
import type { GetOptions } from "./types";

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);

export interface PaymentMethod {
  id: number;
  name: string;
  payment: string;
  icon: string | null;
  fee_mode: number;
  handling_fee_fixed: number | null;
  handling_fee_percent: number | null;
  [extra: string]: unknown;
}

export interface PanelOrder {
  id?: number;
  trade_no: string;
  /** 0 pending, 1 processing, 2 cancelled, 3 completed, 4 discounted. */
  status: number;
  /** 1 new, 2 renew, 3 upgrade, 4 reset, 9 deposit. */
  type: number;
  plan_id: number;
  plan?: { id?: unknown; name?: string; content?: string } | null;
  cycle?: string;
  period?: string;
  total_amount: number | null;
  discount_amount?: number | null;
  surplus_amount?: number | null;
  refund_amount?: number | null;
  balance_amount?: number | null;
  handling_amount?: number | null;
  payment_id?: number | null;
  payment?: PaymentMethod;
  created_at: number | null;
  created_at_ms?: number | null;
  paid_at?: number | null;
  ppanel_status_detail?: "failed" | "unknown";
  [extra: string]: unknown;
}

const orNull = (v: unknown) => (v === undefined ? null : v);

/** A PPanel payment method in the shared shape. */
export function mapPPanelPaymentMethod(raw: unknown): PaymentMethod {
  const m = isObj(raw) ? raw : {};
  return {
    ...m,
    id: Number(m.id),
    name: String(m.name ?? ""),
    payment: String(m.platform ?? ""),
    icon: typeof m.icon === "string" ? m.icon : null,
    fee_mode: typeof m.fee_mode === "number" ? m.fee_mode : 0,
    handling_fee_fixed: orNull(m.fee_amount) as number | null,
    handling_fee_percent: orNull(m.fee_percent) as number | null,
  };
}

/** PPanel's order status (1..5, a number or one-character text) as the shared status. */
function convertStatus(value: unknown): Pick<PanelOrder, "status" | "ppanel_status_detail"> {
  const n = typeof value === "number" ? value : typeof value === "string" && /^[1-5]$/.test(value) ? Number(value) : NaN;
  switch (n) {
    case 1:
      return { status: 0 };
    case 2:
      return { status: 1 };
    case 3:
      return { status: 2 };
    case 4:
      return { status: 2, ppanel_status_detail: "failed" };
    case 5:
      return { status: 3 };
    default:
      return { status: 2, ppanel_status_detail: "unknown" };
  }
}

export function mapPPanelOrder(raw: unknown): PanelOrder {
  const o = isObj(raw) ? raw : {};
  const type = typeof o.type === "number" ? o.type : 1;
  const subscribe = isObj(o.subscribe) ? o.subscribe : null;
  const payment = isObj(o.payment) && o.payment.id !== undefined && o.payment.id !== null ? mapPPanelPaymentMethod(o.payment) : undefined;
  const order: PanelOrder = {
    id: typeof o.id === "number" ? o.id : 0,
    trade_no: String(o.order_no ?? ""),
    ...convertStatus(o.status),
    type: type === 3 ? 4 : type === 4 ? 9 : type,
    plan_id: subscribe && subscribe.id !== undefined ? Number(subscribe.id) : 0,
    plan: subscribe ? { id: subscribe.id, name: String(subscribe.name ?? ""), content: planDescriptionText(subscribe.description) } : null,
    cycle: "",
    period: "",
    total_amount: orNull(o.amount) as number | null,
    discount_amount: (o.discount ?? o.coupon_discount ?? null) as number | null,
    surplus_amount: null,
    refund_amount: null,
    balance_amount: null,
    handling_amount: orNull(o.fee_amount) as number | null,
    paid_at: null,
    created_at: toUnixSeconds(o.created_at),
    created_at_ms: toUnixMillis(o.created_at),
  };
  if (payment) {
    order.payment_id = payment.id;
    order.payment = payment;
  }
  return order;
}

/** The user's orders of the current family: {data: orders} (PPanel: its first 100, converted). */
export function fetchOrders(options: GetOptions = {}): Promise<{ data: PanelOrder[] }> {
  return byFamily(
    async () => {
      const data = await ppanelData<{ list?: unknown[] } | null>("/v1/public/order/list?page=1&size=100", options);
      return { data: (Array.isArray(data?.list) ? data.list : []).map(mapPPanelOrder) };
    },
    () => requestGet<{ data: PanelOrder[] }>("/user/order/fetch", options),
  );
}

// --- order operations ----------------------------------------------------

export interface PanelConfig {
  currency_symbol?: string;
  currency?: string;
  app_description?: string;
  app_url?: string;
  tos_url?: string;
  [extra: string]: unknown;
}

/** 0 a text to show as a QR code, 1 an https payment page, 2 settled without a page. */
export interface PaymentSession {
  type: 0 | 1 | 2;
  data: string;
}

const text = (v: unknown) => (typeof v === "string" ? v : "");

export function fetchPanelConfig(options: GetOptions = {}): Promise<{ data: PanelConfig }> {
  return byFamily(
    async () => {
      const data = await ppanelData<Obj | null>("/v1/common/site/config", options);
      const currency = isObj(data?.currency) ? data.currency : {};
      const site = isObj(data?.site) ? data.site : {};
      return {
        data: {
          currency_symbol: text(currency.currency_symbol) || "$",
          currency: text(currency.currency_unit),
          app_description: text(site.site_desc),
          app_url: text(site.site_logo),
          tos_url: "",
        },
      };
    },
    () => requestGet<{ data: PanelConfig }>("/user/comm/config", options),
  );
}

const exactPositiveId = (v: unknown): number | null => {
  const n = typeof v === "number" ? v : typeof v === "string" && /^\d+$/.test(v) ? Number(v) : NaN;
  return Number.isSafeInteger(n) && n > 0 ? n : null;
};

/** Only entries with a positive exact integer id remain, the id as a number. */
export function keepXboardPaymentMethods(data: unknown): PaymentMethod[] {
  if (!Array.isArray(data)) throw new Error("INVALID_PAYMENT_METHODS");
  const methods: PaymentMethod[] = [];
  for (const entry of data) {
    if (!isObj(entry)) continue;
    const id = exactPositiveId(entry.id);
    if (id !== null) methods.push({ ...(entry as unknown as PaymentMethod), id });
  }
  return methods;
}

export function fetchPaymentMethods(options: GetOptions = {}): Promise<{ data: PaymentMethod[] }> {
  return byFamily(
    async () => {
      const data = await ppanelData<{ list?: unknown[] } | null>("/v1/public/payment/methods", options);
      return { data: (Array.isArray(data?.list) ? data.list : []).map(mapPPanelPaymentMethod) };
    },
    async () => {
      const answer = await requestGet<{ data?: unknown }>("/user/order/getPaymentMethod", options);
      return { data: keepXboardPaymentMethods(isObj(answer) ? answer.data : undefined) };
    },
  );
}

export interface CollectedOrders {
  orders: PanelOrder[];
  complete: boolean;
  failed: boolean;
}

export interface CollectOptions {
  signal?: AbortSignal;
  /** Pages to read at most (1 for compact views). */
  pageLimit?: number;
  isCurrent?: () => boolean;
}

const xboardCompleteBoards = new Set(["xboard", "v3board", "wyxboard"]);

function cancelled(options: CollectOptions): Error | null {
  if (options.signal?.aborted || (options.isCurrent && !options.isCurrent())) {
    const e = new Error("Aborted");
    e.name = "AbortError";
    return e;
  }
  return null;
}

type PageReader = (page: number, options: GetOptions) => Promise<unknown>;

/**
 * Every PPanel order by pages of 100, keyed by trade number. The list can
 * change while it is walked, so it counts as complete only when the totals
 * and keys agree, and a walk of several pages re-reads page 1 to see that
 * nothing moved meanwhile.
 */
export async function collectPPanelOrders(readPage: PageReader, options: CollectOptions = {}): Promise<CollectedOrders> {
  const limit = options.pageLimit ?? Infinity;
  const get: GetOptions = { signal: options.signal, isCurrent: options.isCurrent };
  const byKey = new Map<string, PanelOrder>();
  const result = (complete: boolean, failed = false): CollectedOrders => ({ orders: [...byKey.values()], complete, failed });
  const check = () => {
    const stop = cancelled(options);
    if (stop) throw stop;
  };
  let firstKeys: string[] = [];
  let firstTotal: number | undefined;
  let drifted = false;
  let pages = 0;
  const readOne = async (page: number) => {
    const data = await readPage(page, get);
    const d = isObj(data) ? data : {};
    const orders = (Array.isArray(d.list) ? d.list : []).map(mapPPanelOrder);
    return { orders, total: d.total, hasTotal: d.total !== undefined && d.total !== null };
  };
  for (let page = 1; page <= limit; page++) {
    check();
    let read;
    try {
      read = await readOne(page);
    } catch (error) {
      check();
      if (byKey.size === 0) throw error;
      return result(false, true);
    }
    check();
    pages++;
    if (read.hasTotal && !(typeof read.total === "number" && Number.isSafeInteger(read.total) && read.total >= 0)) return result(false);
    const total = read.hasTotal ? (read.total as number) : undefined;
    const before = byKey.size;
    for (const o of read.orders) byKey.set(o.trade_no, o);
    const added = byKey.size - before;
    if (page === 1) {
      firstKeys = read.orders.map((o) => o.trade_no);
      firstTotal = total;
      if (total === undefined) return result(false);
    } else if (total !== firstTotal || added < read.orders.length) {
      drifted = true;
    }
    if (firstTotal !== undefined && byKey.size >= firstTotal) {
      if (drifted || byKey.size !== firstTotal || pages === 1) return result(!drifted && byKey.size === firstTotal);
      try {
        const again = await readOne(1);
        check();
        const keys = again.orders.map((o) => o.trade_no);
        const same = again.total === firstTotal && keys.length === firstKeys.length && keys.every((k, i) => k === firstKeys[i]);
        return same ? result(true) : result(false, true);
      } catch {
        check();
        return result(false, true);
      }
    }
    if (added === 0) return result(false);
  }
  return result(false);
}

/** The user's orders for the history and the reminders, with whether the list is known to be whole. */
export function collectOrders(options: CollectOptions = {}): Promise<CollectedOrders> {
  return byFamily(
    () => collectPPanelOrders(fetchOrderPage, options),
    async () => {
      const answer = await requestGet<unknown>("/user/order/fetch", { signal: options.signal, isCurrent: options.isCurrent });
      const stop = cancelled(options);
      if (stop) throw stop;
      const data = isObj(answer) ? (Array.isArray(answer.data) ? answer.data : isObj(answer.data) ? answer.data.data : undefined) : undefined;
      if (!Array.isArray(data)) throw new Error("ORDER_RESPONSE_INVALID");
      const board = middlewareClient.getBoardType().toLowerCase();
      return { orders: data as PanelOrder[], complete: xboardCompleteBoards.has(board), failed: false };
    },
  );
}

export function fetchOrder(tradeNo: string, options: GetOptions = {}): Promise<{ data: PanelOrder | null }> {
  const no = encodeURIComponent(tradeNo);
  return byFamily(
    async () => {
      const data = await ppanelData<unknown>("/v1/public/order/detail?order_no=" + no, options);
      return { data: isObj(data) ? mapPPanelOrder(data) : null };
    },
    () => requestGet<{ data: PanelOrder | null }>("/user/order/detail?trade_no=" + no, options),
  );
}

export function fetchOrderStatus(tradeNo: string, options: GetOptions = {}): Promise<{ data: number }> {
  const no = encodeURIComponent(tradeNo);
  return byFamily(
    async () => {
      const data = await ppanelData<unknown>("/v1/public/order/detail?order_no=" + no, options);
      return { data: isObj(data) ? mapPPanelOrder(data).status : 2 };
    },
    () => requestGet<{ data: number }>("/user/order/check?trade_no=" + no, options),
  );
}

export interface CreateOrderInput {
  plan_id: number;
  period: string;
  quantity?: number;
  payment_id?: number;
  coupon_code?: string;
}

/** Creates an order and gives its trade number. */
export function createOrder(input: CreateOrderInput): Promise<string> {
  return byFamily(
    async () => {
      const { data: methods } = await fetchPaymentMethods();
      const method = methods.find((m) => m.id === input.payment_id) ?? methods[0];
      if (!method) throw new Error("PPanel has no available payment method");
      const body: Obj = { subscribe_id: input.plan_id, payment: method.id, quantity: input.quantity ?? 1 };
      if (input.coupon_code) body.coupon = input.coupon_code;
      const { data } = await requestJson<{ order_no?: unknown } | null>("/v1/public/order/purchase", "POST", body);
      return String(data?.order_no ?? "");
    },
    async () => {
      const answer = await requestForm<{ data?: unknown }>("/user/order/save", { ...input });
      return String((isObj(answer) ? answer.data : "") ?? "");
    },
  );
}

const controlChar = /[\u0000-\u001f\u007f]/;
const unsafeQrSchemes = /^(javascript|data|file|vbscript):/i;
const QR_BYTE_LIMIT = 2331;

/** A payment page address: https with a host, no user name or password; the normalised form, or null. */
export function safePaymentPage(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const v = value.trim();
  if (v === "" || controlChar.test(v) || !/^https:\/\//i.test(v) || /[\s\\]/.test(v)) return null;
  let url: URL;
  try {
    url = new URL(v);
  } catch {
    return null;
  }
  if (url.protocol !== "https:" || url.hostname === "" || url.username !== "" || url.password !== "") return null;
  return url.href;
}

/** A QR text that may be drawn: not blank, no control character, within the code's capacity, no script-like scheme. */
export function safeQrText(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const v = value.trim();
  if (v === "" || controlChar.test(value.trim())) return null;
  if (new TextEncoder().encode(v).length > QR_BYTE_LIMIT || unsafeQrSchemes.test(v)) return null;
  return v;
}

const firstOf = (o: Obj, keys: string[]) => {
  for (const k of keys) if (o[k] !== undefined && o[k] !== null) return o[k];
  return undefined;
};

/** The Xboard family's checkout reply, which panels fill in several ways, as one session (or null). */
export function classifyCheckout(reply: unknown): PaymentSession | null {
  let chosen: Obj | null = null;
  if (isObj(reply)) chosen = "type" in reply ? reply : isObj(reply.data) ? reply.data : reply;
  const payload = typeof reply === "string" ? reply : chosen?.data;
  const type = chosen?.type;
  const is = (n: number) => type === n || type === String(n);
  if (is(2) || is(-1)) return payload === true || payload === 1 || payload === "1" ? { type: 2, data: "" } : null;
  const qr = is(0);
  if (!qr && type !== undefined && !is(1)) return null;
  const source = isObj(payload) ? payload : chosen ?? {};
  const value =
    typeof payload === "string"
      ? payload
      : firstOf(source, qr ? ["code_url", "qr_code_url", "qrcode", "url"] : ["checkout_url", "checkoutLink", "payment_url", "pay_url", "hosted_url", "url"]);
  if (qr) {
    const data = safeQrText(value);
    return data === null ? null : { type: 0, data };
  }
  const data = safePaymentPage(value);
  return data === null ? null : { type: 1, data };
}

/** PPanel's checkout reply (`data.payment`) as a session; the QR text is held to the same checks as the other family's. */
export function classifyPPanelCheckout(data: unknown): PaymentSession {
  const payment = isObj(data) && isObj(data.payment) ? data.payment : {};
  if (payment.type === "url") {
    const page = safePaymentPage(payment.checkout_url);
    if (page !== null) return { type: 1, data: page };
  } else if (payment.type === "qr") {
    const qr = safeQrText(payment.checkout_url);
    if (qr !== null) return { type: 0, data: qr };
  } else if (payment.type === "balance") {
    return { type: 2, data: "" };
  }
  throw new Error("PPanel did not return a usable payment session");
}

export function startCheckout(input: { trade_no: string; method: number; token?: string }): Promise<PaymentSession> {
  return byFamily(
    async () => {
      const { data } = await requestJson<unknown>("/v2/public/orders/" + encodeURIComponent(input.trade_no) + "/checkout", "POST", {});
      return classifyPPanelCheckout(data);
    },
    async () => {
      const answer = await requestForm<unknown>("/user/order/checkout", { trade_no: input.trade_no, method: input.method, token: input.token });
      const session = classifyCheckout(answer);
      if (!session) throw new Error("INVALID_CHECKOUT_RESPONSE");
      return session;
    },
  );
}

export function cancelOrder(tradeNo: string): Promise<unknown> {
  return byFamily(
    async () => {
      await requestJson("/v1/public/order/close", "POST", { orderNo: tradeNo });
      return true;
    },
    () => requestForm("/user/order/cancel", { trade_no: tradeNo }),
  );
}

/** A Stripe card method (the Xboard family only). */
export function isStripeCardMethod(method: Pick<PaymentMethod, "payment"> | null | undefined): boolean {
  return typeof method?.payment === "string" && method.payment.trim().toLowerCase() === "stripecredit";
}

export const isStripePublishableKey = (key: unknown): key is string => typeof key === "string" && /^pk_(live|test)_[A-Za-z0-9]+$/.test(key);
export const isStripeCardToken = (token: unknown): token is string => typeof token === "string" && /^tok_[A-Za-z0-9]+$/.test(token);

/** The method's publishable key; anything not in a publishable key's form is refused. */
export async function fetchStripeKey(methodId: number): Promise<string> {
  const answer = await requestForm<{ data?: unknown }>("/user/comm/getStripePublicKey", { id: methodId });
  const key = isObj(answer) ? answer.data : undefined;
  if (!isStripePublishableKey(key)) throw new Error("Stripe card payment is unavailable");
  return key;
}

export interface OrderStatusTexts {
  statuses: readonly string[];
  failedStatus: string;
  unknownStatus: string;
}

export function orderStatusLabel(order: Pick<PanelOrder, "status" | "ppanel_status_detail">, texts: OrderStatusTexts): string {
  if (order.ppanel_status_detail === "failed") return texts.failedStatus;
  if (order.ppanel_status_detail === "unknown") return texts.unknownStatus;
  return Number.isInteger(order.status) && order.status >= 0 && order.status <= 4 ? texts.statuses[order.status] : texts.unknownStatus;
}

export function orderTypeName(type: unknown): "new" | "renew" | "upgrade" | "reset" | "deposit" | "unknown" {
  switch (type) {
    case 1:
      return "new";
    case 2:
      return "renew";
    case 3:
      return "upgrade";
    case 4:
      return "reset";
    case 9:
      return "deposit";
    default:
      return "unknown";
  }
}

const positive = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : 0);

/**
 * The fee in hundredths: nothing for PPanel or when nothing is to be paid,
 * the panel's own once the order has left pending, else the chosen method's
 * percentage and fixed part, rounded to a whole hundredth. The percentage is
 * taken in millionths so that 2.5 % stays exact.
 */
export function handlingFee(order: PanelOrder, method: PaymentMethod | null | undefined, ppanel: boolean): number {
  const total = positive(order.total_amount);
  if (ppanel || total === 0) return 0;
  if (order.status !== 0) return positive(order.handling_amount);
  if (!method) return 0;
  const percentMillionths = Math.round(positive(method.handling_fee_percent) * 10000);
  const percentPart = (total * percentMillionths) / 1_000_000;
  return Math.round(percentPart + positive(method.handling_fee_fixed));
}

export function payableAmount(order: PanelOrder, fee: number): number {
  return Math.max(0, (typeof order.total_amount === "number" ? order.total_amount : 0) + fee);
}
