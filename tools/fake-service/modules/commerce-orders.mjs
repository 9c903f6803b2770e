// Commerce order detail and the blind-box reveal, on the order records the
// commerce module keeps. An order stays pending, with its payment page, until
// the control API pays it; fulfilment (a delivered code, a traffic pack) is set
// through the control API as the real service's workers would. Only the
// account that owns an order sees it; any other id is simply not found.
import { randomUUID } from "node:crypto";
import { ControlError } from "../lib/service.mjs";
import { commerceGate } from "./commerce.mjs";

// What a detail reply carries, in this order; everything else of a record stays inside.
const PUBLIC = [
  "id",
  "product_name",
  "product_type",
  "amount_minor",
  "currency",
  "panel_currency",
  "panel_currency_symbol",
  "created_at_ms",
  "sandbox",
  "payment_status",
  "fulfillment_status",
  "refund_status",
  "payment_url",
  "delivered_code",
  "delivered_code_format",
  "delivered_code_revoked",
  "blind_box",
  "traffic_pack",
  "native_order_link",
];

// Keys the control API may set on a record besides the public ones.
const INTERNAL = ["candidates", "reveal_index"];

const ORDER_PATH = /^(GET|POST) \/orders\/([^/?]+)(\/reveal)?$/;

export function commerceOrders(service) {
  const records = () => service.module("commerce").orders();
  const productOf = (order) => service.module("commerce").catalogue().products.find((p) => p.id === order.product_id);

  // The payment page of a pending order; never opened by tests (the shell hands it to the system browser).
  const paymentUrl = (order) => ("payment_url" in order ? order.payment_url : `https://pay.quorvel.test/checkout/${order.id}`);

  function detail(order) {
    const out = {};
    for (const key of PUBLIC) {
      if (key === "payment_url") {
        if (order.payment_status === "pending") out.payment_url = paymentUrl(order);
      } else if (key === "blind_box") {
        if (order.product_type === "blind_box") out.blind_box = order.blind_box ?? { state: "sealed" };
      } else if (order[key] !== undefined) {
        out[key] = order[key];
      }
    }
    return out;
  }

  function find(account, id) {
    let decoded;
    try {
      decoded = decodeURIComponent(id);
    } catch {
      return null;
    }
    return records().find((o) => o.account === account.id && o.id === decoded) ?? null;
  }

  function reveal(ctx, order) {
    if (order.product_type !== "blind_box" || order.payment_status !== "paid") return ctx.json(409, { error: "order_not_revealable" });
    if (order.blind_box?.state !== "revealed") {
      const candidates = order.candidates ?? productOf(order)?.details?.candidates ?? [];
      const result = candidates[order.reveal_index ?? 0];
      if (!result) return ctx.json(409, { error: "reveal_unavailable" });
      order.blind_box = { state: "revealed", result };
      if (order.fulfillment_status === "not_started") order.fulfillment_status = "processing";
      ctx.note({ commerce: { reveal: "opened", order_id: order.id } });
    } else {
      ctx.note({ commerce: { reveal: "repeated", order_id: order.id } });
    }
    return ctx.json(200, detail(order));
  }

  function record(body) {
    const order = records().find((o) => o.id === body?.id);
    if (!order) throw new ControlError("no commerce order " + JSON.stringify(body?.id));
    return order;
  }

  function assign(order, body) {
    for (const [k, v] of Object.entries(body)) {
      if (k === "id") continue;
      if (!PUBLIC.includes(k) && !INTERNAL.includes(k)) throw new ControlError(`unknown commerce order key ${k}`);
      order[k] = v;
    }
    return detail(order);
  }

  return {
    name: "commerce-orders",
    async handle(ctx) {
      const gate = commerceGate(service, ctx);
      if (gate === false) return false;
      if (gate === null) return true;
      const match = ORDER_PATH.exec(gate.route);
      if (!match || (match[1] === "POST") !== Boolean(match[3])) return false;
      const order = find(gate.account, match[2]);
      if (!order) return ctx.json(404, { error: "order_not_found" }), true;
      if (match[3]) return reveal(ctx, order), true;
      return ctx.json(200, detail(order)), true;
    },
    control: {
      // An order made directly for an account (the demo account, id 1, by default): any public key, plus
      // `candidates` and `reveal_index` for a blind box; gives the detail.
      "POST add": (_ctx, body) => {
        const order = {
          id: randomUUID(),
          account: body?.account ?? 1,
          product_name: "Loopback product",
          product_type: "digital",
          amount_minor: 1000,
          currency: "USD",
          created_at_ms: Date.now(),
          sandbox: false,
          payment_status: "pending",
          fulfillment_status: "not_started",
          refund_status: "none",
        };
        const { account: _account, ...rest } = body ?? {};
        records().push(order);
        return assign(order, rest);
      },
      // {id}: the payment arrived.
      "POST pay": (_ctx, body) => assign(record(body), { payment_status: "paid" }),
      // {id, ...keys}: fulfilment done, with what it delivered (delivered_code, traffic_pack, ...).
      "POST fulfil": (_ctx, body) => assign(record(body), { fulfillment_status: "completed", ...body }),
      // {id, ...keys}: any other change (a revoked code, another payment_url, a refund state).
      "POST order": (_ctx, body) => assign(record(body), body),
    },
  };
}
