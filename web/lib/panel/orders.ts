// Panel orders in the Xboard family's record shape; PPanel orders are
// converted on the way in.

import { byFamily, ppanelData, requestGet, toUnixMillis, toUnixSeconds } from "./client";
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
