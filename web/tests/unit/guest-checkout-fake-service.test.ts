import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { applyGuestCoupon, createGuestOrder, fetchGuestOffers, getGuestOrder, newGuestCredentials, type GuestOffer } from "@/lib/guest-checkout/client";
import { resetMiddlewareConfigForTests } from "@/lib/middleware/config";
import { startFakeService, type FakeService } from "../support/fake-service";

// The guest client against the loopback fake service: the recovery code is
// the order's creation key, and only its own token reads the order.

let fake: FakeService;
let offer: GuestOffer;

beforeAll(async () => {
  fake = await startFakeService();
  window.__QUORVEL_CONFIG__ = { middlewareUrl: fake.origin, mapToken: fake.mapToken, crypto: fake.crypto };
  resetMiddlewareConfigForTests();
});
afterAll(async () => {
  delete window.__QUORVEL_CONFIG__;
  resetMiddlewareConfigForTests();
  await fake?.stop();
});
beforeEach(async () => {
  await fake.control("POST", "reset");
  offer = (await fetchGuestOffers(fake.origin)).choices[0].offer;
});

describe("guest checkout against the fake service", () => {
  it("offers the seeded plan with two methods in its first choice", async () => {
    const { choices, coupons } = await fetchGuestOffers(fake.origin);
    expect(choices.map((c) => c.methods.length)).toEqual([2, 1]);
    expect(coupons).toBe(true);
  });

  it("gives the same order for a repeated creation, refuses another token, and reads it with its own token only", async () => {
    const credentials = newGuestCredentials();
    const first = await createGuestOrder(fake.origin, credentials, offer, "g@quorvel.test", "password-1");
    const again = await createGuestOrder(fake.origin, credentials, offer, "g@quorvel.test", "password-1");
    expect(again.id).toBe(first.id);
    expect(await fake.control("GET", "guest-checkout/orders")).toHaveLength(1);
    const stranger = { id: credentials.id, token: newGuestCredentials().token };
    await expect(createGuestOrder(fake.origin, stranger, offer, "g@quorvel.test", "password-1")).rejects.toMatchObject({ status: 409 });
    await expect(getGuestOrder(fake.origin, stranger)).rejects.toMatchObject({ status: 404 });
    await expect(getGuestOrder(fake.origin, credentials)).resolves.toMatchObject({ id: credentials.id, stage: "awaiting_payment" });
  });

  it("refuses an address that has an account and a stale amount", async () => {
    await expect(createGuestOrder(fake.origin, newGuestCredentials(), offer, "demo@quorvel.test", "password-1")).rejects.toMatchObject({ status: 409 });
    await expect(createGuestOrder(fake.origin, newGuestCredentials(), { ...offer, amount_minor: 900 }, "n@quorvel.test", "password-1")).rejects.toMatchObject({ status: 409 });
    await expect(createGuestOrder(fake.origin, newGuestCredentials(), offer, "n@quorvel.test", "short")).rejects.toMatchObject({ status: 422 });
  });

  it("quotes a known coupon and refuses an unknown one", async () => {
    await expect(applyGuestCoupon(fake.origin, offer, "SAVE2")).resolves.toMatchObject({ amount_minor: 800, discount_minor: 200 });
    await expect(applyGuestCoupon(fake.origin, offer, "NOPE")).rejects.toMatchObject({ status: 422 });
    // A quote that does not add up is refused by the page's own check.
    await fake.control("POST", "guest-checkout/settings", { quoteOverride: { amount_minor: 801 } });
    await expect(applyGuestCoupon(fake.origin, offer, "SAVE2")).rejects.toMatchObject({ status: 409 });
  });

  it("makes the account once the subscription is active", async () => {
    const credentials = newGuestCredentials();
    await createGuestOrder(fake.origin, credentials, offer, "Later@quorvel.test", "password-1");
    await fake.control("POST", "guest-checkout/stage", { stage: "completed" });
    await expect(getGuestOrder(fake.origin, credentials)).resolves.toMatchObject({ stage: "completed" });
    await expect(createGuestOrder(fake.origin, newGuestCredentials(), offer, "later@quorvel.test", "password-1")).rejects.toMatchObject({ status: 409 });
  });
});
