import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { createCheckout, getCommerceOrder, revealCommerceOrder } from "@/lib/commerce/client";
import { LocalKeys } from "@/lib/stored-keys";
import { startFakeService, type FakeService } from "../support/fake-service";

// The order detail and reveal of the fake service, as the order view reads them.

let fake: FakeService;
const box = {
  id: "0b6f1c2e-3c1a-4d9b-9a57-1f2e3d4c5b6a",
  kind: "blind_box",
  name: "Plan box",
  revision: 1,
  amount_minor: 990,
  currency: "USD",
  details: {
    candidates: [
      { name: "Pro month", traffic_bytes: 107374182400, period: "month_price", weight: 3, panel_plan_id: 2 },
      { name: "Trial", traffic_bytes: 1073741824, cycle_days: 7, weight: 1, panel_plan_id: 5 },
    ],
  },
};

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
  await fake.control("POST", "commerce/catalogue", { products: [box], panel_currency: "USD", panel_currency_symbol: "US$" });
  const session = await fake.control("POST", "panel/session", {});
  localStorage.setItem(LocalKeys.authData, session.auth_data ?? session.token);
});

const signal = () => new AbortController().signal;

describe("commerce orders of the fake service", () => {
  it("a checkout's order is pending with its https payment page, then paid, then revealed once", async () => {
    const { order_id: id } = await createCheckout<{ order_id: string }>({ product_id: box.id, request_id: "r-1", revision: 1 }, signal());
    const pending = await getCommerceOrder<any>(id, signal());
    expect(pending).toMatchObject({ id, product_name: "Plan box", product_type: "blind_box", amount_minor: 990, currency: "USD", panel_currency_symbol: "US$", payment_status: "pending", blind_box: { state: "sealed" } });
    expect(new URL(pending.payment_url).protocol).toBe("https:");
    await expect(revealCommerceOrder(id, signal())).rejects.toMatchObject({ status: 409, code: "order_not_revealable" });

    await fake.control("POST", "commerce-orders/pay", { id });
    const paid = await getCommerceOrder<any>(id, signal());
    expect(paid.payment_status).toBe("paid");
    expect(paid).not.toHaveProperty("payment_url");

    const opened = await revealCommerceOrder<any>(id, signal());
    expect(opened.blind_box).toEqual({ state: "revealed", result: box.details.candidates[0] });
    const again = await revealCommerceOrder<any>(id, signal());
    expect(again.blind_box).toEqual(opened.blind_box);
    const notes = (await fake.journal()).map((e: any) => e.commerce?.reveal).filter(Boolean);
    expect(notes).toEqual(["opened", "repeated"]);
  });

  it("another account's order and an unknown id are not found", async () => {
    const { id } = await fake.control("POST", "commerce-orders/add", { delivered_code: "K-1" });
    await expect(getCommerceOrder(id, signal())).resolves.toMatchObject({ delivered_code: "K-1" });
    await fake.control("POST", "panel/account", { email: "other@quorvel.test", password: "other-pass" });
    const other = await fake.control("POST", "panel/session", { email: "other@quorvel.test" });
    localStorage.setItem(LocalKeys.authData, other.auth_data ?? other.token);
    await expect(getCommerceOrder(id, signal())).rejects.toMatchObject({ status: 404, code: "order_not_found" });
    await expect(getCommerceOrder("not/an-id", signal())).rejects.toMatchObject({ status: 404 });
  });
});
