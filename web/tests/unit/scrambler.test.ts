import { createHmac } from "node:crypto";
import { describe, expect, it } from "vitest";
import { fnv1a, lfsrStep, scramble, scramblerTables, unscramble } from "@/lib/middleware/scrambler";
import { bodyText, hmacBase64, signatureHeaders, signedString } from "@/lib/middleware/signature";
// The fake service keeps its own scrambler; both must agree byte for byte.
import * as fake from "../../../tools/fake-service/lib/scrambler.mjs";

const demo = { seed: 20260101, rounds: 8, blockSize: 256 };
const bytes = (n: number, salt = 0) => Uint8Array.from({ length: n }, (_, i) => (i * 131 + salt * 7 + (i >> 8)) & 0xff);

describe("shift register and hash", () => {
  it.each([
    [1, 3],
    [3, 6],
    [0x80000000, 1],
    [0, 0],
    [0x00200000, 0x00400001],
    [0xffffffff, 0xfffffffe],
  ])("steps %i to %i", (from, to) => {
    expect(lfsrStep(from)).toBe(to);
  });

  it.each([
    ["", 0x811c9dc5],
    ["a", 0xe40c292c],
    ["foobar", 0xbf9cf968],
  ])("FNV-1a of %j is %i", (text, hash) => {
    expect(fnv1a(text)).toBe(hash);
  });

  it("hashes the UTF-8 bytes, not UTF-16 units", () => {
    // "é" is C3 A9 in UTF-8.
    let h = 0x811c9dc5;
    for (const b of [0xc3, 0xa9]) h = Math.imul(h ^ b, 0x01000193) >>> 0;
    expect(fnv1a("é")).toBe(h);
  });
});

describe("scrambler", () => {
  it("derives the tables of a small parameter set as worked out by hand", () => {
    const t = scramblerTables({ seed: 7, rounds: 2, blockSize: 8 });
    expect(t.keys.map((k) => Array.from(k))).toEqual([
      [178, 100, 200, 144, 32, 64, 129, 3],
      [149, 42, 84, 169, 82, 165, 75, 150],
    ]);
    expect(Array.from(t.permTable)).toEqual([2, 5, 6, 7, 0, 1, 4, 3]);
    expect(Array.from(t.sbox.slice(0, 8))).toEqual([149, 80, 86, 31, 147, 83, 228, 182]);
    expect(Array.from(t.invSbox).map((v) => t.sbox[v])).toEqual(Array.from({ length: 256 }, (_, i) => i));
  });

  it.each([
    ["hi", { seed: 7, rounds: 2, blockSize: 8 }, "4a1ef2457389be94"],
    ["é{}", { seed: 20260101, rounds: 8, blockSize: 16 }, "62b818fc04120ad3018d97dac7c05117"],
  ])("scrambles %j to the worked-out bytes", (text, params, hex) => {
    expect(Buffer.from(scramble(new TextEncoder().encode(text), params)).toString("hex")).toBe(hex);
  });

  it.each([
    [0, 256],
    [252, 256],
    [253, 512],
    [508, 512],
    [509, 768],
  ])("frames %i plain bytes into %i scrambled bytes", (n, size) => {
    const out = scramble(bytes(n), demo);
    expect(out.length).toBe(size);
    expect(Array.from(unscramble(out, demo))).toEqual(Array.from(bytes(n)));
  });

  it.each([0, 1, 3, 253, 777, 4099])("round-trips %i bytes and agrees with the fake service's scrambler", (n) => {
    const plain = bytes(n, n);
    const mine = scramble(plain, demo);
    expect(Buffer.from(fake.scramble(plain, demo)).equals(Buffer.from(mine))).toBe(true);
    expect(Array.from(fake.unscramble(mine, demo))).toEqual(Array.from(plain));
    expect(Array.from(unscramble(mine, demo))).toEqual(Array.from(plain));
  });

  it("gives other bytes, not a failure, for a wrong seed", () => {
    const plain = new TextEncoder().encode(JSON.stringify({ message: "secret reply", n: 1 }));
    const wrong = unscramble(scramble(plain, demo), { ...demo, seed: demo.seed + 1 });
    expect(Buffer.from(wrong).equals(Buffer.from(plain))).toBe(false);
  });

  it("gives no bytes for a zero-length frame and every remaining byte for a frame claiming more", () => {
    expect(unscramble(scramble(new Uint8Array(0), demo), demo).length).toBe(0);
    expect(unscramble(new Uint8Array(0), demo).length).toBe(0);
    // A hand-made frame block: length 0xffffffff, then 1, 2, 3 and zeros.
    const block = new Uint8Array(256);
    block.set([0xff, 0xff, 0xff, 0xff, 1, 2, 3]);
    const t = scramblerTables(demo);
    for (let r = 0; r < demo.rounds; r++) {
      for (let i = 0; i < 256; i++) block[i] = t.sbox[block[i] ^ t.keys[r][i]];
      const before = Array.from(block);
      for (let i = 0; i < 256; i++) block[i] = before[t.permTable[i]];
    }
    for (let i = 0; i < 256; i++) block[i] ^= t.keys[0][i];
    const out = unscramble(block, demo);
    expect(out.length).toBe(252);
    expect(Array.from(out.slice(0, 4))).toEqual([1, 2, 3, 0]);
  });

  it.each([
    { seed: 1, rounds: 0, blockSize: 256 },
    { seed: 1, rounds: 8, blockSize: 0 },
    { seed: 1, rounds: 8, blockSize: 257 },
    { seed: 1, rounds: 1.5, blockSize: 16 },
  ])("refuses parameters it cannot run with: %j", (params) => {
    expect(() => scramble(bytes(4), params)).toThrow(/Invalid scrambler parameters/);
    expect(() => unscramble(bytes(4), params)).toThrow(/Invalid scrambler parameters/);
  });
});

describe("request signature", () => {
  const token = "0123456789abcdef0123456789abcdef0123456789abcdef";
  const nonce = "3b241101-e2bb-4255-8caf-4136c566a962";
  const timestamp = "2025-01-31T08:05:09.123Z";
  const emptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  const mac = (key: string | Buffer, text: string) => createHmac("sha256", key).update(text).digest("base64");

  it.each([
    [undefined, ""],
    [null, ""],
    ["", ""],
    [0, ""],
    [false, ""],
    ["a=1&b=2", "a=1&b=2"],
    [{ email: "é@x" }, '{"email":"é@x"}'],
    [[], "[]"],
    [1, "1"],
  ])("body %j is signed and sent as %j", (body, text) => {
    expect(bodyText(body)).toBe(text);
  });

  it("signs a GET without body", async () => {
    const headers = await signatureHeaders({ method: "GET", path: "/m/a7/profile?x=1", body: "", mapToken: token, nonce, timestamp });
    const text = `v2\nGET\n/m/a7/profile?x=1\n${timestamp}\n${nonce}\n${emptyHash}`;
    expect(signedString("GET", "/m/a7/profile?x=1", timestamp, nonce, emptyHash)).toBe(text);
    expect(headers).toEqual([
      ["X-Signature", mac(token, text)],
      ["X-Signature-Version", "2"],
      ["X-Nonce", nonce],
      ["X-Timestamp", timestamp],
      ["X-Body-Hash", emptyHash],
      ["X-Encrypted", "yes"],
    ]);
    expect(headers[0][1]).toHaveLength(44);
  });

  it("signs a POST over the plain body's hash", async () => {
    const body = '{"email":"a@b.c","password":"p"}';
    const headers = Object.fromEntries(await signatureHeaders({ method: "POST", path: "/api/v1/x", body, mapToken: token, nonce, timestamp }));
    const hash = (await import("node:crypto")).createHash("sha256").update(body).digest("hex");
    expect(headers["X-Body-Hash"]).toBe(hash);
    expect(headers["X-Signature"]).toBe(mac(token, `v2\nPOST\n/api/v1/x\n${timestamp}\n${nonce}\n${hash}`));
  });

  it("keys an empty token with 64 zero bytes, and fresh nonces make signatures differ", async () => {
    expect(await hmacBase64("", "text")).toBe(mac(Buffer.alloc(64), "text"));
    expect(await hmacBase64("", "text")).toBe(mac(Buffer.alloc(0), "text"));
    const a = Object.fromEntries(await signatureHeaders({ method: "POST", path: "/p", body: "{}", mapToken: token, timestamp }));
    const b = Object.fromEntries(await signatureHeaders({ method: "POST", path: "/p", body: "{}", mapToken: token, timestamp }));
    expect(a["X-Nonce"]).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(a["X-Nonce"]).not.toBe(b["X-Nonce"]);
    expect(a["X-Signature"]).not.toBe(b["X-Signature"]);
    const now = Object.fromEntries(await signatureHeaders({ method: "GET", path: "/p", body: "", mapToken: token }));
    expect(now["X-Timestamp"]).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });
});
