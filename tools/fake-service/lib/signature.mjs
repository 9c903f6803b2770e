// The gateway's check of a signed panel request.
import { createHash, createHmac, timingSafeEqual } from "node:crypto";

export const SKEW_MS = 5 * 60 * 1000;

const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const isoTime = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;

export function sha256Hex(bytes) {
  return createHash("sha256").update(bytes).digest("hex");
}

export function sign(token, text) {
  // An empty key and 64 zero bytes give the same MAC.
  return createHmac("sha256", token === "" ? Buffer.alloc(64) : Buffer.from(token, "utf8")).update(text, "utf8").digest("base64");
}

function same(a, b) {
  const x = Buffer.from(a);
  const y = Buffer.from(b);
  return x.length === y.length && timingSafeEqual(x, y);
}

/** Keeps the nonces seen inside the skew window. */
export class NonceBook {
  seen = new Map();
  /** False when the nonce was already used. */
  take(nonce, now) {
    for (const [n, until] of this.seen) if (until < now) this.seen.delete(n);
    if (this.seen.has(nonce)) return false;
    this.seen.set(nonce, now + 2 * SKEW_MS);
    return true;
  }
  clear() {
    this.seen.clear();
  }
}

/**
 * Checks the six headers of a request against its received method, path and
 * query, and the body hash against the unscrambled body. Gives null when the
 * request passes, else the refusal's code.
 */
export function checkSignature({ method, target, headers, plainBody, token, nonces, now }) {
  const h = (name) => headers[name];
  const signature = h("x-signature");
  const nonce = h("x-nonce");
  const timestamp = h("x-timestamp");
  const bodyHash = h("x-body-hash");
  if (h("x-signature-version") !== "2" || h("x-encrypted") !== "yes") return "INVALID_SIGNATURE";
  if (typeof signature !== "string" || typeof nonce !== "string" || !uuid.test(nonce)) return "INVALID_SIGNATURE";
  if (typeof timestamp !== "string" || !isoTime.test(timestamp) || typeof bodyHash !== "string") return "INVALID_SIGNATURE";
  const text = ["v2", method.toUpperCase(), target, timestamp, nonce, bodyHash].join("\n");
  if (!same(sign(token, text), signature)) return "INVALID_SIGNATURE";
  if (!same(sha256Hex(plainBody), bodyHash)) return "BODY_HASH_MISMATCH";
  const at = Date.parse(timestamp);
  if (!Number.isFinite(at) || Math.abs(now - at) > SKEW_MS) return "TIMESTAMP_SKEW";
  if (!nonces.take(nonce, now)) return "NONCE_REPLAYED";
  return null;
}
