import { afterAll, beforeAll, expect, it } from "vitest";
import { acceptedImagePath, isPurchasable, productQuote, type Product } from "@/lib/commerce/products";
import { startFakeService, type FakeService } from "../support/fake-service";

// The fake service's demonstration store must be one the page can sell from:
// every product purchasable, every cover in the one accepted form and served.
let fake: FakeService;
beforeAll(async () => {
  fake = await startFakeService();
});
afterAll(async () => {
  await fake?.stop();
});

it("the demonstration store sells every product it lists, each with a served cover or none", async () => {
  const catalogue = await fake.control("POST", "commerce-images/demo-store");
  const products = catalogue.products as Product[];
  expect(products.map((p) => p.kind).sort()).toEqual(["blind_box", "digital", "traffic"]);
  for (const product of products) {
    expect(isPurchasable(product), product.name).toBe(true);
    if (product.image_path === undefined) continue;
    const path = acceptedImagePath(product);
    expect(path, product.name).not.toBeNull();
    const reply = await fetch(fake.origin + path);
    expect([reply.status, reply.headers.get("content-type")]).toEqual([200, "image/png"]);
  }
  expect(productQuote(products.find((p) => p.kind === "traffic")!)).not.toBeNull();
  // A cover nobody made is not found.
  expect((await fetch(fake.origin + "/_proxy/commerce/product-images/x/y")).status).toBe(404);
});
