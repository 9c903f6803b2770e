import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { CommerceError, createCheckout, listProducts } from "@/lib/commerce/client";
import { LocalKeys } from "@/lib/stored-keys";
import { startFakeService, type FakeService } from "../support/fake-service";

// The commerce client against the loopback fake service: what the page
// relies on when a checkout reply is lost and the same request is sent again.

let fake: FakeService;
const product = { id: "7f1c2f4e-3c1a-4d9b-9a57-1f2e3d4c5b6a", kind: "digital", name: "Gift card", revision: 2, amount_minor: 1000, currency: "USD" };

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
  await fake.control("POST", "commerce/catalogue", { products: [product] });
  const session = await fake.control("POST", "panel/session", {});
  localStorage.setItem(LocalKeys.authData, session.auth_data ?? session.token);
});

const signal = () => new AbortController().signal;

describe("commerce against the fake service", () => {
  it("lists the catalogue for a live session", async () => {
    await expect(listProducts(signal())).resolves.toMatchObject({ products: [product] });
  });

  it("a resent checkout with the same request id gives the same single order", async () => {
    const request = { product_id: product.id, request_id: "5d0b9a0e-8d6f-4f4e-9c1e-2b7a6c5d4e3f", revision: 2, payment_channel: "c1", fee_minor: 59 };
    const first = await createCheckout<{ order_id: string }>(request, signal());
    const again = await createCheckout<{ order_id: string }>(request, signal());
    expect(again.order_id).toBe(first.order_id);
    const orders = await fake.control("GET", "commerce/orders");
    expect(orders).toHaveLength(1);
    expect(orders[0]).toMatchObject({ request_id: request.request_id, payment_channel: "c1", fee_minor: 59 });
  });

  it("a stale revision is refused with its code; an ended session with 401", async () => {
    const stale = createCheckout({ product_id: product.id, request_id: "r-1", revision: 1 }, signal());
    await expect(stale).rejects.toMatchObject({ status: 409, code: "invalid_request" });
    localStorage.setItem(LocalKeys.authData, "Bearer ended");
    const failure = await listProducts(signal()).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(CommerceError);
    expect(failure).toMatchObject({ status: 401, code: "unauthorized" });
  });
});
