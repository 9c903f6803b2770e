// The request signature the middleware checks with the deployment's map token.

const encoder = new TextEncoder();

/** The body as it is signed and sent: a text as it stands, another value as JSON, nothing as "". */
export function bodyText(body: unknown): string {
  if (body === undefined || body === null || body === "" || body === 0 || body === false) return "";
  return typeof body === "string" ? body : JSON.stringify(body);
}

function hex(bytes: ArrayBuffer): string {
  return Array.from(new Uint8Array(bytes), (b) => b.toString(16).padStart(2, "0")).join("");
}

function base64(bytes: ArrayBuffer): string {
  let binary = "";
  for (const b of new Uint8Array(bytes)) binary += String.fromCharCode(b);
  return btoa(binary);
}

export async function sha256Hex(text: string): Promise<string> {
  return hex(await crypto.subtle.digest("SHA-256", encoder.encode(text)));
}

/** The text that is signed: five lines joined by line feeds, no trailing one. */
export function signedString(method: string, path: string, timestamp: string, nonce: string, bodyHash: string): string {
  return ["v2", method, path, timestamp, nonce, bodyHash].join("\n");
}

/**
 * HMAC-SHA-256 of the text, keyed with the token's UTF-8 bytes, in padded
 * base64. An empty token keys with 64 zero bytes (the same MAC as an empty
 * key, which Web Crypto refuses to import).
 */
export async function hmacBase64(token: string, text: string): Promise<string> {
  const raw = token === "" ? new Uint8Array(64) : encoder.encode(token);
  const key = await crypto.subtle.importKey("raw", raw, { name: "HMAC", hash: "SHA-256" }, false, ["sign"]);
  return base64(await crypto.subtle.sign("HMAC", key, encoder.encode(text)));
}

export interface SignatureInput {
  method: string;
  path: string;
  body: string;
  mapToken: string;
  /** Fixed by tests; a fresh UUID v4 otherwise. */
  nonce?: string;
  /** Fixed by tests; the current time otherwise. */
  timestamp?: string;
}

/** The six signature headers, in the order they are sent. */
export async function signatureHeaders(input: SignatureInput): Promise<[string, string][]> {
  const nonce = input.nonce ?? crypto.randomUUID();
  const timestamp = input.timestamp ?? new Date().toISOString();
  const bodyHash = await sha256Hex(input.body);
  const signature = await hmacBase64(input.mapToken, signedString(input.method, input.path, timestamp, nonce, bodyHash));
  return [
    ["X-Signature", signature],
    ["X-Signature-Version", "2"],
    ["X-Nonce", nonce],
    ["X-Timestamp", timestamp],
    ["X-Body-Hash", bodyHash],
    ["X-Encrypted", "yes"],
  ];
}
