// Plans, coupons, orders and payment of the loopback panel, for both
// families. Orders are kept in one form of their own and written out in each
// family's shape, so a conversion mistake on the client side shows.
//
// Payment methods decide what a checkout answers: a QR text, an https payment
// page (never opened by tests; the client hands it to the system browser), a
// card (the Xboard family's "StripeCredit", which needs a one-time token) or
// the balance. Orders stay pending until the control hook marks them paid.
import { randomBytes } from "node:crypto";
import { ControlError } from "../lib/service.mjs";

const now = () => Math.floor(Date.now() / 1000);

const CYCLES = ["month_price", "quarter_price", "half_year_price", "year_price", "two_year_price", "three_year_price", "onetime_price", "reset_price"];

const xboardPlans = () => [
  { id: 1, name: "Loopback Monthly", content: "A plan of the loopback panel\nRenews every month", month_price: 1000, year_price: 10000, capacity_limit: null },
  {
    id: 2,
    name: "Loopback Pro",
    content: JSON.stringify([
      { feature: "All regions", support: true, isrecommand: "true" },
      { feature: "Streaming routes", support: true },
      { feature: "Dedicated address", support: false },
    ]),
    month_price: 2000,
    quarter_price: 5400,
    half_year_price: 10200,
    year_price: 19200,
    two_year_price: 36000,
    three_year_price: 50000,
    capacity_limit: 3,
  },
  { id: 3, name: "Traffic Reset", content: "<p>Resets the <strong>traffic</strong> of the current cycle.</p>", reset_price: 500, capacity_limit: null },
  { id: 4, name: "Lifetime", content: "<ul><li>One payment</li><li>No renewals</li></ul>", onetime_price: 30000, capacity_limit: 0 },
  { id: 5, name: "Free Trial", content: "Try the loopback network", month_price: 0, capacity_limit: 50 },
].map((p) => ({ group_id: 1, transfer_enable: 100, show: 1, sort: p.id, renew: 1, reset_traffic_method: null, created_at: 0, updated_at: 0, ...Object.fromEntries(CYCLES.map((c) => [c, null])), ...p }));

const ppanelPlans = () => [
  {
    id: 1,
    name: "Loopback Monthly",
    description: JSON.stringify({ description: "A plan of the loopback panel", features: [{ label: "All regions" }, { label: "Three devices" }] }),
    unit_price: 1000,
    unit_time: "Month",
    discount: [{ quantity: 3, discount: 90 }, { quantity: 12, discount: 80 }],
    inventory: -1,
    show: true,
    sell: true,
  },
  { id: 2, name: "Loopback Pro", description: "Every route of the loopback network", unit_price: 2000, unit_time: "Month", discount: [{ quantity: 6, discount: 85 }], inventory: 3, show: true, sell: true },
  { id: 3, name: "Hidden", description: "", unit_price: 1, unit_time: "Month", discount: [], inventory: -1, show: false, sell: true },
];

// Xboard-family coupons: type 1 a fixed amount in hundredths, 2 a percentage.
const COUPONS = { SAVE15: { name: "Fifteen off", type: 2, value: 15 }, MINUS3: { name: "Three off", type: 1, value: 300 } };

const xboardMethods = () => [
  { id: 1, name: "Loopback QR", payment: "AlipayF2F", icon: null, handling_fee_fixed: 30, handling_fee_percent: 2.5 },
  { id: 2, name: "Loopback card", payment: "StripeCredit", icon: null, handling_fee_fixed: null, handling_fee_percent: null },
  { id: 3, name: "Loopback pay page", payment: "EPay", icon: null, handling_fee_fixed: null, handling_fee_percent: 1 },
];

const ppanelMethods = () => [
  { id: 11, name: "Loopback QR", platform: "alipay_f2f", icon: "", fee_mode: 0, fee_percent: 0, fee_amount: 0 },
  { id: 12, name: "Loopback pay page", platform: "epay", icon: "", fee_mode: 0, fee_percent: 0, fee_amount: 0 },
  { id: 13, name: "Balance", platform: "balance", icon: "", fee_mode: 0, fee_percent: 0, fee_amount: 0 },
];

export const STRIPE_TEST_KEY = "pk_test_loopback0123456789";

/**
 * The order routes in the panel module's form: [family, method, path (text or
 * pattern), needs a session, handler(body, account, query, path)].
 */
export function panelOrders({ service, ok, refuse, isPPanel }) {
  let orders, plans, methods, ppanel;
  const reset = () => {
    orders = new Map();
    plans = xboardPlans();
    methods = xboardMethods();
    ppanel = { plans: ppanelPlans(), methods: ppanelMethods() };
  };
  reset();

  const tradeNo = () => "2026" + randomBytes(6).toString("hex");
  const mine = (account, no) => {
    const o = orders.get(String(no ?? ""));
    return o && o.owner === account.id ? o : null;
  };

  // Internal status: pending, paid, cancelled.
  const xboardStatus = { pending: 0, paid: 3, cancelled: 2 };
  const ppanelStatus = { pending: 1, paid: 5, cancelled: 3 };

  function xboardOrder(o) {
    const plan = plans.find((p) => p.id === o.planId);
    return {
      trade_no: o.tradeNo,
      status: xboardStatus[o.state],
      type: 1,
      plan_id: o.planId,
      plan: plan ? { id: plan.id, name: plan.name, content: plan.content } : null,
      period: o.period,
      cycle: o.period,
      total_amount: o.total,
      discount_amount: o.discount || null,
      surplus_amount: null,
      balance_amount: null,
      handling_amount: o.fee || null,
      payment_id: o.methodId ?? null,
      created_at: o.createdAt,
      paid_at: o.paidAt,
      coupon_code: o.coupon || null,
    };
  }

  function ppanelOrder(o) {
    const plan = ppanel.plans.find((p) => p.id === o.planId);
    const method = ppanel.methods.find((m) => m.id === o.methodId);
    return {
      id: o.id,
      order_no: o.tradeNo,
      status: ppanelStatus[o.state],
      type: 1,
      quantity: o.quantity,
      amount: o.total,
      discount: o.discount,
      coupon: o.coupon,
      created_at: o.createdAt * 1000,
      subscribe: plan ? { id: plan.id, name: plan.name, description: plan.description } : undefined,
      payment: method,
    };
  }

  function addOrder(account, fields) {
    const o = { id: orders.size + 1, owner: account.id, tradeNo: tradeNo(), state: "pending", createdAt: now(), paidAt: null, fee: 0, discount: 0, ...fields };
    orders.set(o.tradeNo, o);
    return o;
  }

  function xboardSave(b, account) {
    const plan = plans.find((p) => String(p.id) === String(b.plan_id));
    if (!plan) return refuse(400, "Plan does not exist");
    if (!CYCLES.includes(b.period) || plan[b.period] === null) return refuse(400, "This payment period cannot be purchased, please choose another period");
    if (plan.capacity_limit !== null && plan.capacity_limit <= 0) return refuse(400, "Current product is sold out");
    const price = plan[b.period];
    let discount = 0;
    if (b.coupon_code) {
      const c = COUPONS[b.coupon_code];
      if (!c) return refuse(400, "Invalid coupon");
      discount = c.type === 1 ? Math.min(price, c.value) : Math.floor((price * c.value) / 100);
    }
    const o = addOrder(account, { planId: plan.id, period: b.period, total: price - discount, discount, coupon: b.coupon_code ?? "" });
    return ok(o.tradeNo);
  }

  function xboardCheckout(b, account) {
    const o = mine(account, b.trade_no);
    if (!o) return refuse(400, "Order does not exist");
    if (o.state !== "pending") return refuse(400, "Order has been paid or closed");
    const method = methods.find((m) => String(m.id) === String(b.method));
    if (o.total === 0) {
      Object.assign(o, { state: "paid", paidAt: now() });
      return ok(true, undefined, { type: -1 });
    }
    if (!method) return refuse(400, "Payment method is not available");
    o.methodId = method.id;
    o.fee = Math.round((o.total * (method.handling_fee_percent ?? 0)) / 100 + (method.handling_fee_fixed ?? 0));
    if (method.payment === "StripeCredit") {
      if (!/^tok_[A-Za-z0-9]+$/.test(b.token ?? "")) return refuse(400, "Card token is required");
      o.cardToken = b.token;
      return ok(true, undefined, { type: -1 });
    }
    if (method.payment === "AlipayF2F") return ok("loopback-pay://qr/" + o.tradeNo, undefined, { type: 0 });
    return ok("https://pay.quorvel.test/checkout/" + o.tradeNo, undefined, { type: 1 });
  }

  function ppanelPurchase(b, account) {
    const plan = ppanel.plans.find((p) => p.id === Number(b.subscribe_id) && p.show && p.sell);
    if (!plan) return refuse(400, "Subscribe does not exist");
    const method = ppanel.methods.find((m) => m.id === Number(b.payment));
    if (!method) return refuse(400, "Payment method is not available");
    const quantity = Number.isInteger(b.quantity) && b.quantity > 0 ? b.quantity : 1;
    const share = plan.discount.filter((d) => d.quantity <= quantity).reduce((s, d) => Math.min(s, d.discount), 100);
    const price = Math.round((plan.unit_price * quantity * share) / 100);
    let discount = 0;
    if (b.coupon !== undefined) {
      const c = COUPONS[b.coupon];
      if (!c) return refuse(400, "Invalid coupon");
      discount = c.type === 1 ? Math.min(price, c.value) : Math.floor((price * c.value) / 100);
    }
    const o = addOrder(account, { planId: plan.id, period: "", quantity, methodId: method.id, total: price - discount, discount, coupon: b.coupon ?? "" });
    return ok({ order_no: o.tradeNo });
  }

  function ppanelCheckout(account, path) {
    const no = decodeURIComponent(path.split("/")[4] ?? "");
    const o = mine(account, no);
    if (!o) return refuse(400, "Order does not exist");
    if (o.state !== "pending") return refuse(400, "Order has been paid or closed");
    const method = ppanel.methods.find((m) => m.id === o.methodId);
    if (method?.platform === "balance") {
      Object.assign(o, { state: "paid", paidAt: now() });
      return ok({ payment: { type: "balance" } });
    }
    if (method?.platform === "alipay_f2f") return ok({ payment: { type: "qr", checkout_url: "loopback-pay://qr/" + o.tradeNo } });
    return ok({ payment: { type: "url", checkout_url: "https://pay.quorvel.test/checkout/" + o.tradeNo } });
  }

  const queryOf = (query) => new URLSearchParams(query ?? "");
  const list = (account) => [...orders.values()].filter((o) => o.owner === account.id).sort((a, b) => b.id - a.id);

  const routes = [
    ["xboard", "GET", "/user/plan/fetch", true, () => ok(plans)],
    ["xboard", "GET", "/user/comm/config", true, () => ok({ currency: "CNY", currency_symbol: "¥", stripe_pk: null, withdraw_methods: [], withdraw_close: 0 })],
    ["xboard", "POST", "/user/coupon/check", true, (b) => {
      const c = COUPONS[b.code];
      if (!c) return refuse(400, "Invalid coupon");
      return ok({ id: 1, code: b.code, ...c, limit_plan_ids: null });
    }],
    ["xboard", "GET", "/user/order/getPaymentMethod", true, () => ok(methods)],
    ["xboard", "POST", "/user/order/save", true, xboardSave],
    ["xboard", "GET", "/user/order/fetch", true, (_b, a) => ok(list(a).map(xboardOrder))],
    ["xboard", "GET", "/user/order/detail", true, (_b, a, q) => {
      const o = mine(a, queryOf(q).get("trade_no"));
      return o ? ok(xboardOrder(o)) : refuse(400, "Order does not exist or has been paid");
    }],
    ["xboard", "GET", "/user/order/check", true, (_b, a, q) => {
      const o = mine(a, queryOf(q).get("trade_no"));
      return o ? ok(xboardStatus[o.state]) : refuse(400, "Order does not exist");
    }],
    ["xboard", "POST", "/user/order/checkout", true, xboardCheckout],
    ["xboard", "POST", "/user/order/cancel", true, (b, a) => {
      const o = mine(a, b.trade_no);
      if (!o || o.state !== "pending") return refuse(400, "Only pending orders can be cancelled");
      o.state = "cancelled";
      return ok(true);
    }],
    ["xboard", "POST", "/user/comm/getStripePublicKey", true, (b) => {
      const m = methods.find((x) => String(x.id) === String(b.id));
      return m?.payment === "StripeCredit" ? ok(STRIPE_TEST_KEY) : refuse(400, "Payment method is not available");
    }],
    ["ppanel", "GET", "/v1/public/subscribe/list", true, () => ok({ list: ppanel.plans, total: ppanel.plans.length })],
    ["ppanel", "GET", "/v1/public/payment/methods", true, () => ok({ list: ppanel.methods })],
    ["ppanel", "POST", "/v1/public/order/purchase", true, ppanelPurchase],
    ["ppanel", "GET", "/v1/public/order/list", true, (_b, a, q) => {
      const params = queryOf(q);
      const page = Math.max(1, Number(params.get("page")) || 1);
      const size = Math.max(1, Number(params.get("size")) || 100);
      const all = list(a);
      return ok({ list: all.slice((page - 1) * size, page * size).map(ppanelOrder), total: all.length });
    }],
    ["ppanel", "GET", "/v1/public/order/detail", true, (_b, a, q) => {
      const o = mine(a, queryOf(q).get("order_no"));
      return o ? ok(ppanelOrder(o)) : refuse(400, "Order does not exist");
    }],
    ["ppanel", "POST", /^\/v2\/public\/orders\/[^/]+\/checkout$/, true, (_b, a, _q, path) => ppanelCheckout(a, path)],
    ["ppanel", "POST", "/v1/public/order/close", true, (b, a) => {
      const o = mine(a, b.orderNo);
      if (!o || o.state !== "pending") return refuse(400, "Only pending orders can be closed");
      o.state = "cancelled";
      return ok(null);
    }],
  ];

  const control = {
    // {trade_no}: the order is paid, as the payment provider's notice would make it.
    "POST order-paid": (_ctx, body) => {
      const o = orders.get(String(body?.trade_no ?? ""));
      if (!o) throw new ControlError("no such order");
      Object.assign(o, { state: "paid", paidAt: now() });
      return null;
    },
    // Every order in the form of the current family, newest first, with what was sent for it.
    "GET orders": () => [...orders.values()].map((o) => ({ ...(isPPanel() ? ppanelOrder(o) : xboardOrder(o)), quantity: o.quantity, card_token: o.cardToken ?? null })),
    // {family: "xboard" | "ppanel", plans?: [...], methods?: [...]}: replaces the plan list or the payment methods.
    "POST catalogue": (_ctx, body) => {
      if (body?.family === "xboard") {
        if (body.plans) plans = body.plans.map((p) => ({ ...Object.fromEntries(CYCLES.map((c) => [c, null])), show: 1, ...p }));
        if (body.methods) methods = body.methods;
      } else if (body?.family === "ppanel") {
        if (body.plans) ppanel.plans = body.plans;
        if (body.methods) ppanel.methods = body.methods;
      } else throw new ControlError("catalogue needs family xboard or ppanel");
      return null;
    },
  };

  return { routes, control, reset };
}
