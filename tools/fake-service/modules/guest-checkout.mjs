// The guest checkout ("/_proxy/guest-checkout/v1"): a visitor without an
// account buys a plan. "GET /offer" lists the offers (one per plan, period and
// payment method), "POST /coupon" quotes an offer with a coupon, and an order
// lives under "/orders/{id}", made and read with the bearer token the page
// generated for it; the pair is the order's recovery code, so a repeated
// creation with the same id and token gives the same order. No panel session
// is involved. Stages move only when a test says so through the control API,
// as the payment provider and the service's activation would.
import { createHash, timingSafeEqual } from "node:crypto";
import { ControlError, readJsonObject, replaceKnownKeys } from "../lib/service.mjs";

const PREFIX = "/_proxy/guest-checkout/v1";
const STAGES = ["preparing_payment", "awaiting_payment", "confirming_payment", "activating", "completed", "closed", "needs_review"];
const ID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const TOKEN = /^[A-Za-z0-9_-]{43}$/;

const plan = { plan_id: 1, plan_name: "Loopback Monthly", terms_url: "https://127.0.0.1:8443/terms" };
const startOffers = () => [
  { ...plan, period: "month_price", provider: "btcpay", channel_id: 1, amount_minor: 1000 },
  { ...plan, period: "month_price", provider: "gmpay", channel_id: 0, amount_minor: 1000 },
  { ...plan, period: "year_price", provider: "btcpay", channel_id: 1, amount_minor: 10000 },
];
// The shell opens only https payment pages; this address is never fetched.
const startSettings = () => ({
  available: true,
  currency: "CNY",
  offers: startOffers(),
  coupons: true,
  email_whitelist_suffix: null,
  // Keys written over the offer reply as sent, to give the page a broken one.
  replyOverride: null,
  // Keys written over the next coupon quotes.
  quoteOverride: null,
  paymentUrl: "https://127.0.0.1:8443/guest-pay/{id}",
});

const hash = (token) => createHash("sha256").update(token).digest();

// The parts of an offer that make it the same purchasable combination.
const sameOffer = (a, b) =>
  a.plan_id === b.plan_id &&
  (a.period ?? "month_price") === (b.period ?? "month_price") &&
  (a.provider ?? "btcpay") === (b.provider ?? "btcpay") &&
  a.channel_id === b.channel_id &&
  (a.store_channel_id ?? null) === (b.store_channel_id ?? null);

export function guestCheckout(service) {
  let settings, coupons, orders;
  const reset = () => {
    settings = startSettings();
    coupons = new Map([["SAVE2", 200]]);
    orders = [];
  };
  reset();

  const bearer = (ctx) => {
    const value = ctx.headers.authorization ?? "";
    return value.startsWith("Bearer ") ? value.slice(7) : "";
  };

  const quoteFor = (offer, code) => {
    const discount = coupons.get(code);
    if (discount === undefined || discount >= offer.amount_minor) return null;
    return { ...offer, amount_minor: offer.amount_minor - discount, discount_minor: discount, ...(settings.quoteOverride ?? {}) };
  };

  const view = (order) => ({
    id: order.id,
    stage: order.stage,
    offer: order.offer,
    ...(order.stage === "awaiting_payment" ? { payment_url: settings.paymentUrl.replace("{id}", order.id) } : {}),
    payment_received: order.payment_received,
  });

  function offerReply(ctx) {
    if (!settings.available) return ctx.json(404, { error: "guest_checkout_unavailable" });
    const [offer, ...rest] = settings.offers;
    if (!offer) return ctx.json(404, { error: "guest_checkout_unavailable" });
    const reply = { currency: settings.currency, offer, period: offer.period ?? "month_price", offers: rest, coupons: settings.coupons };
    if (settings.email_whitelist_suffix) reply.email_whitelist_suffix = settings.email_whitelist_suffix;
    return ctx.json(200, { ...reply, ...(settings.replyOverride ?? {}) });
  }

  function coupon(ctx) {
    const body = readJsonObject(ctx);
    if (!body || !body.offer || typeof body.coupon_code !== "string") return ctx.json(400, { error: "invalid_request" });
    const listed = settings.offers.find((o) => sameOffer(o, body.offer) && o.amount_minor === body.offer.amount_minor);
    const quote = settings.coupons && listed ? quoteFor(listed, body.coupon_code) : null;
    ctx.note({ guestCheckout: { coupon: body.coupon_code, quoted: quote !== null } });
    if (!quote) return ctx.json(422, { error: "coupon_invalid" });
    return ctx.json(200, quote);
  }

  function findOrder(ctx, id) {
    const order = orders.find((o) => o.id === id);
    const token = bearer(ctx);
    if (!order || !TOKEN.test(token)) return null;
    return timingSafeEqual(order.tokenHash, hash(token)) ? order : null;
  }

  function create(ctx, id) {
    const token = bearer(ctx);
    if (!ID.test(id) || !TOKEN.test(token)) return ctx.json(422, { error: "invalid_credentials" });
    const earlier = orders.find((o) => o.id === id);
    if (earlier) {
      // The id is the creation key: the same id and token is the same order.
      if (!timingSafeEqual(earlier.tokenHash, hash(token))) return ctx.json(409, { error: "order_exists" });
      ctx.note({ guestCheckout: { create: "repeated", id } });
      return ctx.json(200, view(earlier));
    }
    const body = readJsonObject(ctx);
    if (!body || body.accepted_terms !== true || typeof body.email !== "string" || typeof body.password !== "string" || !body.offer) {
      return ctx.json(422, { error: "invalid_request" });
    }
    const email = body.email.trim().toLowerCase();
    if (!/^[^@\s]+@[^@\s]+\.[^@\s]+$/.test(email) || email.length > 254) return ctx.json(422, { error: "invalid_email" });
    if (body.password.length < 8 || body.password.length > 72) return ctx.json(422, { error: "invalid_password" });
    const suffixes = settings.email_whitelist_suffix;
    if (suffixes && !suffixes.some((s) => email.endsWith(s.toLowerCase()))) return ctx.json(422, { error: "email_not_allowed" });
    if (service.module("panel").hasAccount(email)) return ctx.json(409, { error: "email_registered" });
    const listed = settings.offers.find((o) => sameOffer(o, body.offer));
    if (!listed) return ctx.json(404, { error: "offer_unavailable" });
    let offer = listed;
    if (body.coupon_code !== undefined) {
      const quote = typeof body.coupon_code === "string" ? quoteFor(listed, body.coupon_code) : null;
      if (!quote || quote.amount_minor !== body.offer.amount_minor) return ctx.json(409, { error: "quote_changed" });
      offer = quote;
    } else if (listed.amount_minor !== body.offer.amount_minor) {
      return ctx.json(409, { error: "quote_changed" });
    }
    const order = { id, tokenHash: hash(token), stage: "awaiting_payment", offer, email, password: body.password, coupon_code: body.coupon_code ?? null, payment_received: false, created_at_ms: Date.now() };
    orders.push(order);
    ctx.note({ guestCheckout: { create: "created", id } });
    return ctx.json(201, view(order));
  }

  return {
    name: "guest-checkout",
    reset,
    async handle(ctx) {
      if (ctx.path !== PREFIX && !ctx.path.startsWith(PREFIX + "/")) return false;
      const path = ctx.path.slice(PREFIX.length);
      if (ctx.method === "GET" && path === "/offer") return offerReply(ctx), true;
      if (ctx.method === "POST" && path === "/coupon") return coupon(ctx), true;
      if (path.startsWith("/orders/") && path.indexOf("/", 8) < 0) {
        const id = decodeURIComponent(path.slice(8));
        if (ctx.method === "POST") return create(ctx, id), true;
        if (ctx.method === "GET") {
          const order = findOrder(ctx, id);
          ctx.note({ guestCheckout: { poll: id, found: order !== null } });
          if (!order) return ctx.json(404, { error: "order_not_found" }), true;
          return ctx.json(200, view(order)), true;
        }
      }
      return ctx.json(404, { error: "not found" }), true;
    },
    control: {
      // Keys: available, currency, offers (the first is the reply's `offer`), coupons,
      // email_whitelist_suffix, replyOverride, quoteOverride, paymentUrl ("{id}" is the order id).
      "POST settings": (_ctx, body) => replaceKnownKeys(settings, body, "guest-checkout setting"),
      // {code: discount_minor, ...}: the coupon codes the service takes (replacing the earlier ones).
      "POST coupons": (_ctx, body) => {
        if (!body || typeof body !== "object") throw new ControlError("coupons takes an object");
        coupons = new Map(Object.entries(body));
        return Object.fromEntries(coupons);
      },
      // {id?, stage, payment_received?}: the latest order (or the given one) moved on.
      "POST stage": (_ctx, body) => {
        const order = body?.id === undefined ? orders.at(-1) : orders.find((o) => o.id === body.id);
        if (!order) throw new ControlError("no such guest order");
        if (!STAGES.includes(body?.stage)) throw new ControlError("unknown stage " + body?.stage);
        order.stage = body.stage;
        // An active subscription means the service made the account: it can sign in now.
        if (order.stage === "completed" && !service.module("panel").hasAccount(order.email)) {
          service.module("panel").control["POST account"](null, { email: order.email, password: order.password });
        }
        if (typeof body.payment_received === "boolean") order.payment_received = body.payment_received;
        return view(order);
      },
      // Every order as kept, without its token.
      "GET orders": () => orders.map(({ tokenHash: _hash, password: _password, ...order }) => order),
    },
  };
}
