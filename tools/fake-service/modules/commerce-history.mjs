// The commerce order list ("GET /_proxy/commerce/orders"): the account's
// orders of the shared records, newest first, in cursor pages. The control
// API seeds orders (with their native-order links) and bends the paging the
// way a faulty service would: a failing page, a cursor that comes round
// again, a last page that ends without its null cursor.
import { randomUUID } from "node:crypto";
import { ControlError } from "../lib/service.mjs";
import { commerceGate } from "./commerce.mjs";

// Kept by the fake only; never part of an answer.
const INTERNAL = new Set(["account", "request_id"]);

const startPaging = () => ({ size: 20, fail: null, repeat: null, end: "null" });

export function commerceHistory(service) {
  let paging;
  const reset = () => {
    paging = startPaging();
  };
  reset();

  const records = () => service.module("commerce").orders();
  const product = (id) => service.module("commerce").catalogue().products.find((p) => p.id === id);

  // A checkout's record holds what was bought; the list shows it as the service would.
  function view(record) {
    const p = product(record.product_id);
    const shown = {
      product_name: p?.name ?? null,
      product_type: p?.product_type ?? p?.kind ?? null,
      amount_minor: p?.amount_minor ?? null,
      currency: p?.currency ?? null,
      payment_status: "pending",
      fulfillment_status: "not_started",
      refund_status: "none",
    };
    for (const [k, v] of Object.entries(record)) if (!INTERNAL.has(k)) shown[k] = v;
    return shown;
  }

  const created = (o) => Number(o.created_at_ms ?? 0);

  function list(ctx, account) {
    const mine = records()
      .filter((o) => o.account === account.id)
      .sort((a, b) => created(b) - created(a));
    const cursor = ctx.searchParams.get("cursor");
    let page = 1;
    if (cursor !== null) {
      const m = /^p([1-9]\d*)$/.exec(cursor);
      if (!m) return ctx.json(400, { error: "invalid_cursor" });
      page = Number(m[1]);
    }
    ctx.note({ commercePage: page });
    if (paging.fail && paging.fail.page === page && paging.fail.left > 0) {
      paging.fail.left--;
      return ctx.json(paging.fail.status, { error: paging.fail.error });
    }
    const start = (page - 1) * paging.size;
    const body = { orders: mine.slice(start, start + paging.size).map(view) };
    const more = start + paging.size < mine.length;
    if (paging.repeat === page) body.next_cursor = cursor ?? "p1";
    else if (more) body.next_cursor = "p" + (page + 1);
    else if (paging.end === "null") body.next_cursor = null;
    else if (paging.end === "empty") body.next_cursor = "";
    return ctx.json(200, body);
  }

  return {
    name: "commerce-history",
    reset,
    async handle(ctx) {
      const gate = commerceGate(service, ctx);
      if (gate === false) return false;
      if (gate === null) return true;
      if (gate.route === "GET /orders") return list(ctx, gate.account), true;
      return false;
    },
    control: {
      // {authorization, orders: [{...order fields}]}: orders of the account of that
      // session value (as the client sends it), each with an id unless given.
      "POST orders": (_ctx, body) => {
        const account = service.module("panel").accountOf({ authorization: String(body?.authorization ?? "") });
        if (!account) throw new ControlError("orders need the authorization value of a live session");
        if (!Array.isArray(body.orders)) throw new ControlError("orders takes a list");
        const added = body.orders.map((o) => ({ id: randomUUID(), created_at_ms: Date.now(), ...o, account: account.id }));
        records().push(...added);
        return added.map((o) => o.id);
      },
      // {size?, fail?: {page, status, error?, times?}, repeat?: page, end?: "null" | "missing" | "empty"}:
      // the page size; a page (1 first) that fails `times` times (once by default);
      // a page whose next cursor is its own again; how the last page ends.
      "POST paging": (_ctx, body) => {
        const next = { ...paging };
        if (body?.size !== undefined) {
          if (!Number.isInteger(body.size) || body.size < 1) throw new ControlError("size is a whole number above 0");
          next.size = body.size;
        }
        if (body?.fail !== undefined) {
          const f = body.fail;
          next.fail = f === null ? null : { page: f.page, status: f.status, error: f.error ?? "orders_unavailable", left: f.times ?? 1 };
        }
        if (body?.repeat !== undefined) next.repeat = body.repeat;
        if (body?.end !== undefined) {
          if (!["null", "missing", "empty"].includes(body.end)) throw new ControlError("end is null, missing or empty");
          next.end = body.end;
        }
        paging = next;
        return { size: paging.size, repeat: paging.repeat, end: paging.end };
      },
    },
  };
}
