import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  checkIn,
  CommerceError,
  createCheckout,
  getCommerceOrder,
  getCommerceStatus,
  isCommerceAvailable,
  listCheckins,
  listOrders,
  listProducts,
  revealCommerceOrder,
} from "@/lib/commerce/client";
import { middlewareClient } from "@/lib/middleware/client";
import { resetMiddlewareConfigForTests } from "@/lib/middleware/config";
import { LocalKeys } from "@/lib/stored-keys";

const origin = "http://127.0.0.1:9";

interface Seen {
  url: string;
  path: string;
  init: RequestInit;
  headers: Headers;
}
type Reply = { status?: number; body?: string } | ((seen: Seen) => { status?: number; body?: string });

/** The commerce service behind a stubbed fetch; every request is recorded. */
function serve(reply: Reply = { body: "{}" }) {
  const seen: Seen[] = [];
  vi.stubGlobal("fetch", async (url: string, init: RequestInit = {}) => {
    const u = new URL(url);
    const s = { url, path: u.pathname + u.search, init, headers: new Headers(init.headers) };
    seen.push(s);
    const r = typeof reply === "function" ? reply(s) : reply;
    return new Response(r.body ?? null, { status: r.status ?? 200, headers: { "content-type": "application/json" } });
  });
  return seen;
}

const signal = () => new AbortController().signal;

beforeEach(() => {
  window.__QUORVEL_CONFIG__ = { middlewareUrl: origin, mapToken: "tok" };
  resetMiddlewareConfigForTests();
  vi.spyOn(middlewareClient, "init").mockResolvedValue(undefined);
  middlewareClient.commerceAvailable = true;
  localStorage.setItem(LocalKeys.authData, "Bearer abc");
});
afterEach(() => {
  vi.restoreAllMocks();
  middlewareClient.commerceAvailable = false;
  delete window.__QUORVEL_CONFIG__;
  resetMiddlewareConfigForTests();
});

describe("commerce requests", () => {
  it("sends the session value unchanged, JSON headers, no-store and no redirects", async () => {
    const seen = serve({ body: '{"products":[]}' });
    await expect(listProducts(signal())).resolves.toEqual({ products: [] });
    expect(seen[0].url).toBe(origin + "/_proxy/commerce/products?client=app");
    expect(seen[0].init).toMatchObject({ method: "GET", cache: "no-store", redirect: "error" });
    expect(seen[0].headers.get("authorization")).toBe("Bearer abc");
    expect(seen[0].headers.get("accept")).toBe("application/json");
    expect(seen[0].headers.has("content-type")).toBe(false);
    expect(seen[0].init.body).toBeUndefined();
  });

  it.each([
    ["status", () => getCommerceStatus(signal()), "GET", "/status?client=app"],
    ["check-in", () => checkIn("2025-01-31", signal()), "POST", "/checkins?client=app&expected_business_day=2025-01-31"],
    ["check-ins of a month", () => listCheckins("2025-01", signal()), "GET", "/checkins?month=2025-01"],
    ["check-ins", () => listCheckins(null, signal()), "GET", "/checkins"],
    ["orders", () => listOrders(null, signal()), "GET", "/orders"],
    ["orders after a cursor", () => listOrders("a b/c&d", signal()), "GET", "/orders?cursor=a+b%2Fc%26d"],
    ["an order", () => getCommerceOrder("x/y z", signal()), "GET", "/orders/x%2Fy%20z?box_calendar=true"],
    ["a reveal", () => revealCommerceOrder("../7", signal()), "POST", "/orders/..%2F7/reveal?box_calendar=true"],
  ])("%s: method, path and query", async (_name, call, method, path) => {
    const seen = serve();
    await call();
    expect(seen[0].init.method).toBe(method);
    expect(seen[0].path).toBe("/_proxy/commerce" + path);
    expect(seen[0].init.body).toBeUndefined();
  });

  it("carries the payment channel only in the query; the rest is the body in the caller's order", async () => {
    const seen = serve({ body: '{"order_id":"o1"}' });
    const request = { product_id: "p", request_id: "r", revision: 3, payment_channel: "c h", fee_minor: 59 };
    await expect(createCheckout(request, signal())).resolves.toEqual({ order_id: "o1" });
    expect(seen[0].path).toBe("/_proxy/commerce/checkout?client=app&payment_channel=c+h");
    expect(seen[0].init.body).toBe('{"product_id":"p","request_id":"r","revision":3,"fee_minor":59}');
    expect(seen[0].headers.get("content-type")).toBe("application/json");

    await createCheckout({ product_id: "p", request_id: "r", revision: 3 }, signal());
    expect(seen[1].path).toBe("/_proxy/commerce/checkout?client=app");
  });
});

describe("commerce availability", () => {
  it.each([
    ["commerce is not offered", () => (middlewareClient.commerceAvailable = false)],
    ["nobody is signed in", () => localStorage.removeItem(LocalKeys.authData)],
    ["the session value is empty", () => localStorage.setItem(LocalKeys.authData, "")],
  ])("fails with COMMERCE_UNAVAILABLE and sends nothing when %s", async (_name, arrange) => {
    const seen = serve();
    arrange();
    await expect(listProducts(signal())).rejects.toThrow("COMMERCE_UNAVAILABLE");
    await expect(createCheckout({ product_id: "p", request_id: "r", revision: 1 }, signal())).rejects.toThrow("COMMERCE_UNAVAILABLE");
    expect(seen).toHaveLength(0);
  });

  it("tells whether commerce is offered once the middleware client is set up", async () => {
    await expect(isCommerceAvailable()).resolves.toBe(true);
    middlewareClient.commerceAvailable = false;
    await expect(isCommerceAvailable()).resolves.toBe(false);
    expect(middlewareClient.init).toHaveBeenCalled();
  });
});

describe("session binding", () => {
  it.each([
    ["signing out", () => localStorage.removeItem(LocalKeys.authData)],
    ["another account", () => localStorage.setItem(LocalKeys.authData, "Bearer other")],
  ])("%s during a successful request drops the reply with the abort error", async (_name, change) => {
    serve(() => {
      change();
      return { body: '{"order_id":"o1"}' };
    });
    const failure = await createCheckout({ product_id: "p", request_id: "r", revision: 1 }, signal()).catch((e: unknown) => e);
    expect(failure).toMatchObject({ name: "AbortError", message: "Aborted" });
  });

  it("a change while waiting for the set-up sends nothing and gives the abort error", async () => {
    const seen = serve();
    vi.mocked(middlewareClient.init).mockImplementation(async () => {
      localStorage.setItem(LocalKeys.authData, "Bearer other");
    });
    await expect(listOrders(null, signal())).rejects.toMatchObject({ name: "AbortError", message: "Aborted" });
    expect(seen).toHaveLength(0);
  });

  it("a signal aborted while waiting fails with the signal's own reason", async () => {
    const seen = serve();
    const controller = new AbortController();
    const reason = new Error("page left");
    vi.mocked(middlewareClient.init).mockImplementation(async () => controller.abort(reason));
    await expect(listProducts(controller.signal)).rejects.toBe(reason);
    expect(seen).toHaveLength(0);
  });
});

describe("replies", () => {
  it.each([
    [409, '{"error":"checkout_already_pending"}', "checkout_already_pending"],
    [500, '{"error":5}', ""],
    [404, "[]", ""],
  ])("status %i with %s fails with CommerceError and code %j", async (status, body, code) => {
    serve({ status, body });
    const failure = await listProducts(signal()).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(CommerceError);
    expect(failure).toMatchObject({ message: "COMMERCE_REQUEST_FAILED", status, code });
  });

  it.each([200, 409, 500])("an empty body with status %i is a parse error", async (status) => {
    serve({ status, body: "" });
    await expect(listProducts(signal())).rejects.toBeInstanceOf(SyntaxError);
  });

  it("a body that is not JSON is a parse error even on an error status", async () => {
    serve({ status: 502, body: "<html>bad gateway</html>" });
    await expect(listProducts(signal())).rejects.toBeInstanceOf(SyntaxError);
  });
});
