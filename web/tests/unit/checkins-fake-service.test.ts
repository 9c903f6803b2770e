import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { CheckinMonth, CommerceStatusReply } from "@/lib/commerce/checkins";
import { checkIn, CommerceError, getCommerceStatus, listCheckins } from "@/lib/commerce/client";
import { LocalKeys } from "@/lib/stored-keys";
import { startFakeService, type FakeService } from "../support/fake-service";

// The check-in service of the fake, through the commerce client: the business
// day is the service's date in its own zone, which the browser tests lean on.

let fake: FakeService;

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
  localStorage.setItem(LocalKeys.authData, session.auth_data ?? session.token);
});

const signal = () => new AbortController().signal;

describe("check-ins against the fake service", () => {
  it.each([
    // the service's clock, its zone, business day, next eligible time
    ["2025-03-02T16:30:00Z", "UTC", "2025-03-02", "2025-03-03T00:00:00.000Z"],
    ["2025-03-02T16:30:00Z", "Asia/Shanghai", "2025-03-03", "2025-03-03T16:00:00.000Z"],
    ["2025-03-02T06:30:00Z", "America/Los_Angeles", "2025-03-01", "2025-03-02T08:00:00.000Z"],
    ["2025-03-29T23:30:00Z", "Europe/Berlin", "2025-03-30", "2025-03-30T22:00:00.000Z"], // a 23-hour day
  ])("at %s in %s the business day is %s, the next check-in at %s", async (now, timezone, day, next) => {
    await fake.control("POST", "commerce-checkins/clock", { now, timezone });
    const { checkin } = await getCommerceStatus<CommerceStatusReply>(signal());
    expect(checkin).toMatchObject({ business_day: day, timezone, next_eligible_at: next, visible: true, eligible: true });
    expect(checkin).not.toHaveProperty("claim");
  });

  it("checks in once for the expected day only, and lists it in its month", async () => {
    await fake.control("POST", "commerce-checkins/clock", { now: "2025-03-02T16:30:00Z", timezone: "Asia/Shanghai" });
    const stale = await checkIn("2025-03-02", signal()).catch((e: unknown) => e);
    expect(stale).toBeInstanceOf(CommerceError);
    expect(stale).toMatchObject({ status: 409, code: "business_day_changed" });

    const { claim } = await checkIn<{ claim: { id: string; business_day: string; status: string } }>("2025-03-03", signal());
    expect(claim).toMatchObject({ business_day: "2025-03-03", status: "granted", source: "app" });
    await expect(checkIn("2025-03-03", signal())).rejects.toMatchObject({ status: 409, code: "already_checked_in" });

    const { checkin } = await getCommerceStatus<CommerceStatusReply>(signal());
    expect(checkin?.claim?.id).toBe(claim.id);
    const march = await listCheckins<CheckinMonth>(null, signal());
    expect(march).toMatchObject({ month: "2025-03", business_day: "2025-03-03", timezone: "Asia/Shanghai", streak: 1 });
    expect(march.claims.map((c) => c.id)).toEqual([claim.id]);
    expect((await listCheckins<CheckinMonth>("2025-02", signal())).claims).toEqual([]);
  });

  it("counts the streak back from today or yesterday", async () => {
    await fake.control("POST", "commerce-checkins/clock", { business_day: "2025-03-03" });
    await fake.control("POST", "commerce-checkins/claims", {
      claims: [{ business_day: "2025-02-27" }, { business_day: "2025-03-01" }, { business_day: "2025-03-02" }],
    });
    expect((await listCheckins<CheckinMonth>("2025-02", signal())).streak).toBe(2);
    await checkIn("2025-03-03", signal());
    expect((await listCheckins<CheckinMonth>("2025-02", signal())).streak).toBe(3);
  });

  it("refuses a check-in when not eligible, and an unreadable month", async () => {
    await fake.control("POST", "commerce-checkins/clock", { business_day: "2025-03-03" });
    await fake.control("POST", "commerce-checkins/settings", { eligible: false, ineligible_reason: "subscription_ineligible" });
    await expect(checkIn("2025-03-03", signal())).rejects.toMatchObject({ status: 403, code: "subscription_ineligible" });
    await expect(listCheckins("2025-13", signal())).rejects.toMatchObject({ status: 400, code: "invalid_month" });
  });
});
