// The commerce service ("/_proxy/commerce") in its smallest form: a seeded
// catalogue and the checkout, idempotent on `request_id` per account as the
// real service is, so a resent request never makes a second order. Only a
// live panel session (its "Authorization" value) gets an answer; the replies
// are plain JSON, neither signed nor scrambled.
import { randomUUID } from "node:crypto";
import { replaceKnownKeys } from "../lib/service.mjs";

const PREFIX = "/_proxy/commerce";

/**
 * The gate every commerce route stands behind, shared by the modules that add
 * routes under the prefix (each registered after this one in server.mjs):
 * false for a path outside the prefix; null when the request was already
 * answered (commerce off, no live session); else the account and the route
 * ("METHOD /sub/path") to match.
 */
export function commerceGate(service, ctx) {
  if (ctx.path !== PREFIX && !ctx.path.startsWith(PREFIX + "/")) return false;
  const config = service.module("middleware").config();
  if (config.commerceAvailable !== true) return ctx.json(404, { error: "commerce_store_required" }), null;
  const account = service.module("panel").accountOf(ctx.headers);
  if (!account) return ctx.json(401, { error: "unauthorized" }), null;
  return { account, route: `${ctx.method} ${ctx.path.slice(PREFIX.length)}` };
}

const startCatalogue = () => ({ products: [], sandbox: false, panel_currency: "USD", panel_currency_symbol: "" });

export function commerce(service) {
  let catalogue, orders, lostReplies;
  const reset = () => {
    catalogue = startCatalogue();
    orders = [];
    lostReplies = 0;
  };
  // A checkout whose order is made (or found again) but whose reply never
  // arrives: the connection is cut after the work is done.
  const answer = (ctx, status, value) => {
    if (lostReplies > 0) {
      lostReplies--;
      ctx.note({ commerce: { ...ctx.entry.commerce, replyLost: true } });
      return ctx.res.destroy();
    }
    ctx.json(status, value);
  };
  reset();

  function parse(ctx) {
    try {
      const v = JSON.parse(ctx.body.toString("utf8"));
      return v && typeof v === "object" && !Array.isArray(v) ? v : null;
    } catch {
      return null;
    }
  }

  function checkout(ctx, account) {
    const body = parse(ctx);
    if (!body || typeof body.product_id !== "string" || typeof body.request_id !== "string" || !Number.isInteger(body.revision)) {
      return ctx.json(400, { error: "invalid_request" });
    }
    if ("payment_channel" in body) return ctx.json(400, { error: "invalid_request" });
    const earlier = orders.find((o) => o.account === account.id && o.request_id === body.request_id);
    if (earlier) {
      ctx.note({ commerce: { checkout: "repeated", order_id: earlier.id } });
      return answer(ctx, 200, { order_id: earlier.id });
    }
    const product = catalogue.products.find((p) => p.id === body.product_id);
    if (!product) return ctx.json(404, { error: "product_unavailable" });
    if (product.revision !== body.revision) return ctx.json(409, { error: "invalid_request" });
    const channel = ctx.searchParams.get("payment_channel");
    const order = {
      id: randomUUID(),
      account: account.id,
      request_id: body.request_id,
      product_id: product.id,
      revision: body.revision,
      payment_channel: channel,
      fee_minor: body.fee_minor ?? 0,
      traffic_gb: body.traffic_gb ?? null,
      created_at_ms: Date.now(),
      // What the order detail shows of it; fulfilment and payment move on through the control API.
      product_name: product.name,
      product_type: product.kind,
      amount_minor: (body.traffic_gb ? product.amount_minor * body.traffic_gb : product.amount_minor) + (body.fee_minor ?? 0),
      currency: product.currency,
      panel_currency: catalogue.panel_currency,
      panel_currency_symbol: catalogue.panel_currency_symbol,
      sandbox: catalogue.sandbox === true,
      payment_status: "pending",
      fulfillment_status: "not_started",
      refund_status: "none",
    };
    orders.push(order);
    ctx.note({ commerce: { checkout: "created", order_id: order.id } });
    return answer(ctx, 201, { order_id: order.id });
  }

  return {
    name: "commerce",
    reset,
    // The shared records, for the modules that add commerce routes.
    catalogue: () => catalogue,
    orders: () => orders,
    async handle(ctx) {
      const gate = commerceGate(service, ctx);
      if (gate === false) return false;
      if (gate === null) return true;
      const { account, route } = gate;
      if (route === "GET /products") return ctx.json(200, catalogue), true;
      if (route === "POST /checkout") return checkout(ctx, account), true;
      // Other commerce modules, registered later, answer the rest; the
      // service's own 404 answers what none of them knows.
      return false;
    },
    control: {
      // Keys of the catalogue: products, sandbox, panel_currency, panel_currency_symbol.
      "POST catalogue": (_ctx, body) => replaceKnownKeys(catalogue, body, "catalogue"),
      // Every order as kept, with the account id and request id it was made for.
      "GET orders": () => orders,
      // {times}: the replies of the next `times` checkouts are lost after the order is made.
      "POST lose-checkout-replies": (_ctx, body) => {
        lostReplies = Number.isInteger(body?.times) ? body.times : 1;
        return null;
      },
    },
  };
}
