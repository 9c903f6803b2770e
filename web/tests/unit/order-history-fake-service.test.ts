import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { HistoryCodes, loadCommerceSource } from "@/components/order-history/history-rules";
import { isCommerceAvailable, listOrders } from "@/lib/commerce/client";
import { readAuthData } from "@/lib/panel/session";
import { LocalKeys } from "@/lib/stored-keys";
import { startFakeService, type FakeService } from "../support/fake-service";

// The cursor walk through the commerce client against the loopback fake's
// order pages, with the faults the fake can be told to make.

let fake: FakeService;
let auth: string;

beforeAll(async () => {
  fake = await startFakeService();
  window.__QUORVEL_CONFIG__ = { middlewareUrl: fake.origin, mapToken: fake.mapToken, crypto: fake.crypto };
});
afterAll(async () => {
  delete window.__QUORVEL_CONFIG__;
  await fake?.stop();
});
beforeEach(async () => {
  await fake.control("POST", "reset");
  await fake.control("POST", "middleware/config", { commerceAvailable: true });
  const session = await fake.control("POST", "panel/session", {});
  auth = session.auth_data ?? session.token;
  localStorage.setItem(LocalKeys.authData, auth);
  const orders = Array.from({ length: 5 }, (_, i) => ({ id: "order-" + i, product_name: "Pack " + i, created_at_ms: 1_700_000_000_000 + i }));
  await fake.control("POST", "commerce-history/orders", { authorization: auth, orders });
  await fake.control("POST", "commerce-history/paging", { size: 2 });
});

const deps = { available: isCommerceAvailable, listPage: listOrders, readAuth: readAuthData };
const walk = (compact = false) => loadCommerceSource(deps, [], compact, new AbortController().signal);
const ids = (orders: { id: string }[]) => orders.map((o) => o.id).sort();
const pagesAsked = async () => (await fake.journal()).filter((e: { path: string }) => e.path === "/_proxy/commerce/orders").map((e: { target: string }) => e.target);

describe("commerce order pages of the fake service", () => {
  it("walks all three pages by their cursors to a complete list", async () => {
    const { state } = await walk();
    expect(state).toMatchObject({ complete: true, failed: false });
    expect(ids(state.orders)).toEqual(["order-0", "order-1", "order-2", "order-3", "order-4"]);
    expect(await pagesAsked()).toEqual(["/_proxy/commerce/orders", "/_proxy/commerce/orders?cursor=p2", "/_proxy/commerce/orders?cursor=p3"]);
  });

  it("the compact form asks for the first page only", async () => {
    const { state } = await walk(true);
    expect(ids(state.orders)).toEqual(["order-3", "order-4"]);
    expect(state.complete).toBe(false);
    expect(await pagesAsked()).toHaveLength(1);
  });

  it("a repeated cursor fails the walk with what it read", async () => {
    await fake.control("POST", "commerce-history/paging", { repeat: 2 });
    const result = await walk();
    expect((result.error as Error).message).toBe(HistoryCodes.paginationInvalid);
    expect(result.state).toMatchObject({ failed: true, complete: false });
    expect(ids(result.state.orders)).toEqual(["order-1", "order-2", "order-3", "order-4"]);
  });

  it("a failing page keeps the pages before it; a last page without its null cursor leaves the list incomplete", async () => {
    await fake.control("POST", "commerce-history/paging", { fail: { page: 2, status: 503 } });
    const failed = await walk();
    expect(failed.state).toMatchObject({ failed: true, complete: false });
    expect(failed.error).toMatchObject({ status: 503, code: "orders_unavailable" });
    expect(ids(failed.state.orders)).toEqual(["order-3", "order-4"]);
    await fake.control("POST", "commerce-history/paging", { end: "missing" });
    const open = await walk();
    expect(open.state).toMatchObject({ failed: false, complete: false });
    expect(open.state.orders).toHaveLength(5);
  });

  it("lists only the asking account's orders", async () => {
    await fake.control("POST", "panel/account", { email: "other@quorvel.test", password: "other-pass" });
    const other = await fake.control("POST", "panel/session", { email: "other@quorvel.test" });
    await fake.control("POST", "commerce-history/orders", { authorization: other.auth_data, orders: [{ id: "theirs" }] });
    localStorage.setItem(LocalKeys.authData, other.auth_data);
    expect(ids((await walk()).state.orders)).toEqual(["theirs"]);
    localStorage.setItem(LocalKeys.authData, auth);
    expect((await walk()).state.orders).toHaveLength(5);
  });
});
