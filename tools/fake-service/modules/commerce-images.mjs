// Product covers of the commerce service: "/_proxy/commerce/product-images/"
// + product id + "/" + the SHA-256 of the image. They are public (a plain
// browser loads them as images, without the session), so this module is
// registered before the commerce gate. Images are made on demand through the
// control API: a small flat PNG, or any bytes and type a test wants to serve.
import { createHash } from "node:crypto";
import { deflateSync } from "node:zlib";
import { ControlError } from "../lib/service.mjs";

const PREFIX = "/_proxy/commerce/product-images/";

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

/** A width × height PNG: a diagonal blend from one colour to another. */
export function flatPng([r1, g1, b1], [r2, g2, b2], width = 96, height = 64) {
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x++) {
      const t = (x / width + y / height) / 2;
      row[1 + x * 3] = Math.round(r1 + (r2 - r1) * t);
      row[2 + x * 3] = Math.round(g1 + (g2 - g1) * t);
      row[3 + x * 3] = Math.round(b1 + (b2 - b1) * t);
    }
    rows.push(row);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // true colour
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(Buffer.concat(rows))),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

const GIB = 1_073_741_824;

/** A small catalogue of each kind, with covers, for demonstrations and journeys. */
function demoProducts(add, now) {
  const code = "5e7d1c2a-4b3f-4a6e-9d8c-7b6a5f4e3d21";
  const pack = "5e7d1c2a-4b3f-4a6e-9d8c-7b6a5f4e3d22";
  const box = "5e7d1c2a-4b3f-4a6e-9d8c-7b6a5f4e3d23";
  return [
    {
      id: code,
      kind: "digital",
      name: "Loopback gift code",
      revision: 1,
      amount_minor: 1000,
      currency: "USD",
      stock_unlimited: true,
      image_path: add(code, "image/png", flatPng([37, 99, 235], [16, 185, 129])),
      instructions: "Redeem the code on the loopback website.",
      after_sales: "Codes are not refunded once shown.",
      payment_channels: [
        { id: "5e7d1c2a-0000-4a6e-9d8c-000000000001", label: "Card", sandbox: false, fee: { fixed_minor: 30, basis_points: 290 } },
        { id: "5e7d1c2a-0000-4a6e-9d8c-000000000002", label: "Test wallet", sandbox: true },
      ],
    },
    {
      id: pack,
      kind: "traffic",
      name: "Traffic by the GiB",
      revision: 1,
      amount_minor: 100,
      currency: "USD",
      image_path: add(pack, "image/png", flatPng([234, 88, 12], [250, 204, 21])),
      traffic_quote: { cycle_ends_at_ms: now + 30 * 86_400_000, proof: createHash("sha256").update(pack + now).digest("hex") },
      details: {
        traffic_bytes: GIB,
        expiry_rule: "current_cycle",
        stackable: true,
        allowed_plan_ids: [1, 2],
        custom_pricing: { max_gb: 200, tiers: [{ min_gb: 10, unit_amount_minor: 80 }, { min_gb: 50, unit_amount_minor: 60 }] },
      },
    },
    {
      id: box,
      kind: "blind_box",
      name: "Mystery plan",
      revision: 1,
      amount_minor: 990,
      currency: "USD",
      after_sales: "Opened boxes are not refunded.",
      details: {
        candidates: [
          { name: "Loopback Monthly", traffic_bytes: 100 * GIB, period: "month_price", weight: 9, panel_plan_id: 1 },
          { name: "Loopback Pro", traffic_bytes: 300 * GIB, cycle_days: 90, weight: 1, panel_plan_id: 2 },
        ],
        per_buyer_limit: 1,
        starts_at_ms: now - 86_400_000,
        ends_at_ms: now + 60 * 86_400_000,
      },
    },
  ];
}

export function commerceImages(service) {
  let images;
  const reset = () => {
    images = new Map();
  };
  reset();

  /** Keeps an image for a product and gives the path the catalogue names it by. */
  function add(productId, type, bytes) {
    const path = PREFIX + productId + "/" + createHash("sha256").update(bytes).digest("hex");
    images.set(path, { type, bytes });
    return path;
  }

  return {
    name: "commerce-images",
    reset,
    add,
    async handle(ctx) {
      if (!ctx.path.startsWith(PREFIX)) return false;
      const image = ctx.method === "GET" || ctx.method === "HEAD" ? images.get(ctx.path) : undefined;
      if (!image) return ctx.json(404, { error: "not found" }), true;
      ctx.note({ commerceImage: true });
      ctx.send(200, { "content-type": image.type, "content-length": String(image.bytes.length), "cache-control": "no-store" }, ctx.method === "HEAD" ? undefined : image.bytes);
      return true;
    },
    control: {
      // Fills the commerce catalogue with one product of each kind (commerce itself is switched
      // on in the middleware configuration); gives the catalogue.
      "POST demo-store": () => {
        const catalogue = service.module("commerce").catalogue();
        catalogue.products = demoProducts(add, Date.now());
        return catalogue;
      },
      // {product_id, type?, text?, from?, to?}: a PNG blend (from, to as [r, g, b]) or, with `text`,
      // those bytes served as `type`; gives {image_path}.
      "POST image": (_ctx, body) => {
        if (!body || typeof body.product_id !== "string") throw new ControlError("image needs product_id");
        const bytes = typeof body.text === "string" ? Buffer.from(body.text, "utf8") : flatPng(body.from ?? [37, 99, 235], body.to ?? [16, 185, 129]);
        return { image_path: add(body.product_id, body.type ?? "image/png", bytes) };
      },
    },
  };
}
