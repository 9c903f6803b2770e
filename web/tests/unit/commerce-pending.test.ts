import { describe, expect, it } from "vitest";
import { claimPending, parseTrafficQuote, pendingKey, readPending, releasePending, type PendingStorage } from "@/lib/commerce/pending";

const key = pendingKey("http://127.0.0.1:9", "p-1");
const rid = "5D0B9A0E-8D6F-4F4E-9C1E-2B7A6C5D4E3F";
const channel = "0b9e7c1a-2f3d-4e5f-8a9b-1c2d3e4f5a6b";
const proof = "a".repeat(64);
const quote = { cycle_ends_at_ms: 1_900_000_000_000, proof };

const store = (value: unknown) => localStorage.setItem(key, JSON.stringify(value));

describe("readPending", () => {
  it("takes a record that keeps every rule", () => {
    const full = { request_id: rid, revision: 2, traffic_gb: 10, payment_channel: channel, fee_minor: 59, traffic_quote_proof: proof, traffic_cycle_ends_at_ms: 5 };
    store(full);
    expect(readPending(localStorage, key)).toEqual(full);
    store({ request_id: rid, revision: 1 });
    expect(readPending(localStorage, key)).toEqual({ request_id: rid, revision: 1 });
  });

  it.each([
    ["a request id that is no UUID", { request_id: "abc", revision: 1 }],
    ["revision 0", { request_id: rid, revision: 0 }],
    ["a fractional revision", { request_id: rid, revision: 1.5 }],
    ["traffic 0 GiB", { request_id: rid, revision: 1, traffic_gb: 0 }],
    ["a channel that is no UUID", { request_id: rid, revision: 1, payment_channel: "card" }],
    ["a fee without a channel", { request_id: rid, revision: 1, fee_minor: 59 }],
    ["a fee of 0", { request_id: rid, revision: 1, payment_channel: channel, fee_minor: 0 }],
    ["a proof without its cycle end", { request_id: rid, revision: 1, traffic_quote_proof: proof }],
    ["a cycle end without its proof", { request_id: rid, revision: 1, traffic_cycle_ends_at_ms: 5 }],
    ["an upper-case proof", { request_id: rid, revision: 1, traffic_quote_proof: proof.toUpperCase(), traffic_cycle_ends_at_ms: 5 }],
    ["a cycle end after the year 9999", { request_id: rid, revision: 1, traffic_quote_proof: proof, traffic_cycle_ends_at_ms: 253_402_300_800_000 }],
    ["a list", [{ request_id: rid, revision: 1 }]],
  ])("ignores %s and leaves it in place", (_name, record) => {
    store(record);
    expect(readPending(localStorage, key)).toBeNull();
    expect(localStorage.getItem(key)).toBe(JSON.stringify(record));
  });

  it("ignores text that is not JSON and storage that cannot be read", () => {
    localStorage.setItem(key, "{not json");
    expect(readPending(localStorage, key)).toBeNull();
    const broken: PendingStorage = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => undefined,
      removeItem: () => undefined,
    };
    expect(readPending(broken, key)).toBeNull();
  });
});

describe("claimPending", () => {
  it("stores a new record with the choices made; the default channel and a zero fee are not written", () => {
    const record = claimPending(localStorage, key, 3, quote, channel, 10, 59);
    expect(record).toEqual({ request_id: expect.any(String), revision: 3, traffic_gb: 10, payment_channel: channel, fee_minor: 59, traffic_quote_proof: proof, traffic_cycle_ends_at_ms: quote.cycle_ends_at_ms });
    expect(readPending(localStorage, key)).toEqual(record);

    localStorage.clear();
    const plain = claimPending(localStorage, key, 3, null, null, null, 0);
    expect(Object.keys(plain)).toEqual(["request_id", "revision"]);
    expect(JSON.parse(localStorage.getItem(key)!)).toEqual(plain);
  });

  it("gives the record another tab stored instead of the choices on screen, so the request is resent unchanged", () => {
    const first = claimPending(localStorage, key, 3, null, channel, null, 59);
    const second = claimPending(localStorage, key, 4, null, null, null, 0);
    expect(second).toEqual(first);
  });

  it("replaces a malformed record with a new one", () => {
    store({ request_id: "x", revision: 1 });
    const record = claimPending(localStorage, key, 2, null, null, null, 0);
    expect(readPending(localStorage, key)).toEqual(record);
  });

  it("still gives a record when storage refuses to write", () => {
    const full: PendingStorage = {
      getItem: () => null,
      setItem: () => {
        throw new Error("quota");
      },
      removeItem: () => undefined,
    };
    expect(claimPending(full, key, 1, null, null, null, 0)).toMatchObject({ revision: 1 });
  });
});

describe("releasePending", () => {
  it("removes only the record the request was made with", () => {
    const record = claimPending(localStorage, key, 1, null, null, null, 0);
    releasePending(localStorage, key, { ...record, request_id: "0b9e7c1a-0000-4e5f-8a9b-1c2d3e4f5a6b" });
    expect(readPending(localStorage, key)).toEqual(record);
    releasePending(localStorage, key, record);
    expect(localStorage.getItem(key)).toBeNull();
  });
});

describe("parseTrafficQuote", () => {
  it.each([
    [quote, quote],
    [{ cycle_ends_at_ms: 253_402_300_799_999, proof }, { cycle_ends_at_ms: 253_402_300_799_999, proof }],
    [{ cycle_ends_at_ms: 0, proof }, null],
    [{ cycle_ends_at_ms: 5, proof: "a".repeat(63) }, null],
    [{ cycle_ends_at_ms: "5", proof }, null],
    [null, null],
  ])("%j gives %j", (value, expected) => {
    expect(parseTrafficQuote(value)).toEqual(expected);
  });
});
