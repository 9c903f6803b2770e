import { mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { LocalKeys } from "@/lib/stored-keys";
import { startFakeService, type FakeService } from "../support/fake-service";
import { startExportServer, type ExportServer } from "./export-server";
import { launchChromium } from "./support/chromium";
import { openSignedIn as openShared, waitFor, type Family } from "./support/signed-in";

const exportRoot = fileURLToPath(new URL("../../out", import.meta.url));
const shots = fileURLToPath(new URL("../../test-results/order-history", import.meta.url));

let server: ExportServer;
let browser: Browser;
let service: FakeService;

beforeAll(async () => {
  [server, service, browser] = await Promise.all([startExportServer(exportRoot), startFakeService(), launchChromium()]);
  mkdirSync(shots, { recursive: true });
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
  await service?.stop();
});

beforeEach(async () => {
  await service.control("POST", "reset");
  await service.control("POST", "middleware/config", { commerceAvailable: true });
});

const at = (y: number, m: number, d: number, h = 12) => new Date(y, m - 1, d, h, 0, 0).getTime();

/** Panel orders of the family, seeded as the panel's own list reply (created_at in seconds). */
async function seedPanelOrders(family: Family, orders: { trade_no: string; name: string; created: number; status?: number; total?: number }[], status = 200) {
  const xboard = orders.map((o) => ({ trade_no: o.trade_no, status: o.status ?? 3, type: 1, plan_id: 1, plan: { name: o.name }, total_amount: o.total ?? 1000, created_at: Math.floor(o.created / 1000) }));
  const ppanel = orders.map((o, i) => ({ id: i + 1, order_no: o.trade_no, status: 5, type: 1, amount: o.total ?? 1000, created_at: o.created, subscribe: { id: 1, name: o.name, description: "" } }));
  const reply =
    status !== 200
      ? { session: true, status, body: { message: "order store down" } }
      : family === "ppanel"
        ? { session: true, body: { code: 200, msg: "ok", data: { list: ppanel, total: ppanel.length } } }
        : { session: true, body: { data: xboard } };
  await service.control("POST", "panel/seed", { replies: { [family === "ppanel" ? "GET /v1/public/order/list" : "GET /user/order/fetch"]: reply } });
}

const commerceOrder = (id: string, name: string, created: number, extra: Record<string, unknown> = {}) => ({
  id,
  product_name: name,
  product_type: "traffic",
  amount_minor: 1250,
  currency: "USD",
  payment_status: "paid",
  fulfillment_status: "fulfilled",
  refund_status: "none",
  created_at_ms: created,
  ...extra,
});

const openSignedIn = (family: Family, width: number, seed: (auth: string) => Promise<void>) => openShared(browser, service, family, width, seed);

const rowKeys = (page: Page) => page.locator("[data-row]").evaluateAll((rows) => rows.map((r) => r.getAttribute("data-row")));
const settled = (page: Page) => async () => (await page.locator("[aria-busy='true']").count()) === 0 && (await page.locator("[data-row], [data-testid='history-empty'], [data-testid^='history-'][role='status']").count()) > 0;

const linkOf = (trade_no: string) => ({ verification: "owner_and_scope", trade_no });

describe.each(["xboard", "ppanel"] as const)("the merged history, %s family", (family) => {
  it.each([375, 1280])("at %i px: both sources newest first, the linked panel order hidden, the commerce tab alone", async (width) => {
    const { context, page, clock, problems } = await openSignedIn(family, width, async (auth) => {
      await seedPanelOrders(family, [
        { trade_no: "T-PLAIN", name: "Loopback Monthly", created: at(2024, 5, 1) },
        { trade_no: "T-LINKED", name: "Loopback Pro", created: at(2024, 5, 2) },
      ]);
      await service.control("POST", "commerce-history/orders", {
        authorization: auth,
        orders: [
          commerceOrder("c-linked", "Pro through the store", at(2024, 5, 2, 13), { native_order_link: linkOf("T-LINKED"), product_type: "blind_box" }),
          commerceOrder("c-pack", "10 GB traffic pack", at(2024, 5, 3), { payment_status: "pending", fulfillment_status: "not_started" }),
        ],
      });
    });
    await page.goto(server.origin + "/dashboard/profile/orders/");
    await waitFor(clock, settled(page));
    expect(await page.locator("h1").textContent()).toBe("Orders");
    expect(await page.getByTestId("history-page").locator("header p").textContent()).toBe("Review order history, amount and payment status");
    expect(await rowKeys(page)).toEqual(["commerce:c-pack", "commerce:c-linked", "native:T-PLAIN"]);
    const pack = page.locator('[data-row="commerce:c-pack"]');
    expect(await pack.getAttribute("href")).toBe("/dashboard/order/?source=commerce&id=c-pack");
    expect(await pack.locator(".oh-other").textContent()).toBe("Other");
    expect(await pack.getByTestId("history-amount").textContent()).toBe("$12.50");
    expect(await pack.locator(".kit-badge[data-state]").allTextContents()).toEqual(["Payment: Pending", "Fulfillment: Not started"]);
    const plain = page.locator('[data-row="native:T-PLAIN"]');
    expect(await plain.getAttribute("href")).toBe("/dashboard/order/?id=T-PLAIN");
    expect(await plain.locator(".kit-badge").textContent()).toBe("Completed");
    expect(await page.getByTestId("history-native-partial").count()).toBe(0);
    await page.screenshot({ path: `${shots}/merged-${family}-${width}.png`, fullPage: true });

    await page.getByRole("tab", { name: "Other" }).click();
    await waitFor(clock, async () => (await rowKeys(page)).length === 2);
    expect(await rowKeys(page)).toEqual(["commerce:c-pack", "commerce:c-linked"]);

    await page.getByRole("tab", { name: "All" }).click();
    await page.getByRole("searchbox").fill("2024/5/3");
    await waitFor(clock, async () => (await rowKeys(page)).length === 1);
    expect(await rowKeys(page)).toEqual(["commerce:c-pack"]);
    await page.getByRole("searchbox").fill("completed monthly");
    await waitFor(clock, async () => (await rowKeys(page)).join() === "native:T-PLAIN");
    await page.getByRole("searchbox").fill("nothing like this");
    await waitFor(clock, async () => (await page.getByTestId("history-no-match").count()) === 1);
    expect(await page.getByTestId("history-no-match").textContent()).toBe("No matching orders");
    expect(problems).toEqual([]);
    await context.close();
  });
});

describe("sources that fail", () => {
  it("a commerce page that fails shows its notice over the orders read so far; Retry reloads only that source", async () => {
    const { context, page, clock, problems } = await openSignedIn("xboard", 1280, async (auth) => {
      await seedPanelOrders("xboard", [{ trade_no: "T-1", name: "Loopback Monthly", created: at(2024, 4, 1) }]);
      await service.control("POST", "commerce-history/orders", { authorization: auth, orders: [1, 2, 3].map((i) => commerceOrder("c-" + i, "Pack " + i, at(2024, 5, i))) });
      await service.control("POST", "commerce-history/paging", { size: 2, fail: { page: 2, status: 503 } });
    });
    await page.goto(server.origin + "/dashboard/profile/orders/");
    await waitFor(clock, settled(page));
    expect(await page.getByTestId("history-commerce-failed").locator("p").textContent()).toBe("Some orders are unavailable. Proxy history could not be loaded.");
    expect(await page.getByTestId("history-native-failed").count()).toBe(0);
    expect(await rowKeys(page)).toEqual(["commerce:c-3", "commerce:c-2", "native:T-1"]);
    await page.screenshot({ path: `${shots}/commerce-failed-1280.png`, fullPage: true });

    await service.control("DELETE", "journal");
    await page.getByTestId("history-commerce-failed").getByRole("button", { name: "Retry" }).click();
    await waitFor(clock, async () => (await page.getByTestId("history-commerce-failed").count()) === 0 && (await rowKeys(page)).length === 4);
    expect(await rowKeys(page)).toEqual(["commerce:c-3", "commerce:c-2", "commerce:c-1", "native:T-1"]);
    const asked = (await service.journal()).map((e: { path: string }) => e.path);
    expect(asked.filter((p: string) => p.startsWith("/_proxy/commerce/orders"))).toHaveLength(2);
    expect(asked.some((p: string) => !p.startsWith("/_proxy/commerce/"))).toBe(false);
    expect(problems).toEqual([]);
    await context.close();
  });

  it("a repeated cursor stops the walk with the commerce notice and the orders read so far", async () => {
    const { context, page, clock } = await openSignedIn("ppanel", 375, async (auth) => {
      await seedPanelOrders("ppanel", []);
      await service.control("POST", "commerce-history/orders", { authorization: auth, orders: [1, 2, 3, 4, 5].map((i) => commerceOrder("c-" + i, "Pack " + i, at(2024, 5, i))) });
      await service.control("POST", "commerce-history/paging", { size: 2, repeat: 2 });
    });
    await page.goto(server.origin + "/dashboard/profile/orders/");
    await waitFor(clock, settled(page));
    expect(await page.getByTestId("history-commerce-failed").count()).toBe(1);
    expect(await rowKeys(page)).toEqual(["commerce:c-5", "commerce:c-4", "commerce:c-3", "commerce:c-2"]);
    await context.close();
  });

  it("a failed panel list shows the panel notice; Retry brings its orders", async () => {
    const { context, page, clock, problems } = await openSignedIn("ppanel", 375, async (auth) => {
      await seedPanelOrders("ppanel", [], 500);
      await service.control("POST", "commerce-history/orders", { authorization: auth, orders: [commerceOrder("c-1", "Pack 1", at(2024, 5, 1))] });
    });
    await page.goto(server.origin + "/dashboard/profile/orders/");
    await waitFor(clock, settled(page));
    expect(await page.getByTestId("history-native-failed").locator("p").textContent()).toBe("Some orders are unavailable. Panel history could not be loaded.");
    expect(await rowKeys(page)).toEqual(["commerce:c-1"]);
    await page.screenshot({ path: `${shots}/panel-failed-375.png`, fullPage: true });
    await seedPanelOrders("ppanel", [{ trade_no: "T-9", name: "Loopback Pro", created: at(2024, 6, 1) }]);
    await page.getByTestId("history-native-failed").getByRole("button", { name: "Retry" }).click();
    await waitFor(clock, async () => (await page.getByTestId("history-native-failed").count()) === 0 && (await rowKeys(page)).length === 2);
    expect(await rowKeys(page)).toEqual(["native:T-9", "commerce:c-1"]);
    expect(problems.filter((p) => !p.includes("order store down"))).toEqual([]);
    await context.close();
  });

  it("a board the panel client does not know reports a partial history; without commerce no tabs are offered", async () => {
    await service.control("POST", "middleware/config", { commerceAvailable: false });
    const { context, page, clock } = await openSignedIn("xboard", 1280, async () => {
      await seedPanelOrders("xboard", [{ trade_no: "T-1", name: "Loopback Monthly", created: at(2024, 4, 1) }]);
    });
    await service.control("POST", "panel/family", { family: "" });
    await page.goto(server.origin + "/dashboard/profile/orders/");
    await waitFor(clock, settled(page));
    expect(await page.getByTestId("history-native-partial").textContent()).toBe("The panel returned a partial order history.");
    expect(await page.getByRole("tab").count()).toBe(0);
    expect(await rowKeys(page)).toEqual(["native:T-1"]);
    await context.close();
  });
});

describe("a change of account", () => {
  it("rebuilds the list for the new session and shows nothing of the old one's orders", async () => {
    let other = "";
    const { context, page, clock, problems } = await openSignedIn("xboard", 1280, async (auth) => {
      await service.control("POST", "commerce-history/orders", { authorization: auth, orders: [commerceOrder("c-first", "First account's pack", at(2024, 5, 1))] });
      await service.control("POST", "panel/account", { email: "second@quorvel.test", password: "second-pass" });
      other = (await service.control("POST", "panel/session", { email: "second@quorvel.test" })).auth_data;
      await service.control("POST", "commerce-history/orders", { authorization: other, orders: [commerceOrder("c-second", "Second account's pack", at(2024, 5, 2))] });
    });
    await page.goto(server.origin + "/dashboard/profile/orders/");
    await waitFor(clock, settled(page));
    expect(await rowKeys(page)).toEqual(["commerce:c-first"]);
    await page.evaluate(
      ([key, value]) => {
        localStorage.setItem(key, value);
        window.dispatchEvent(new Event("quorvel-auth-changed"));
      },
      [LocalKeys.authData, other],
    );
    await waitFor(clock, async () => (await rowKeys(page)).join() === "commerce:c-second");
    expect(problems).toEqual([]);
    await context.close();
  });
});

describe("paging and the empty list", () => {
  it("15 rows make two pages; a query leaving 3 rows hides the pager", async () => {
    const { context, page, clock } = await openSignedIn("xboard", 1280, async (auth) => {
      await seedPanelOrders("xboard", Array.from({ length: 12 }, (_, i) => ({ trade_no: "T-" + String(i).padStart(2, "0"), name: "Loopback Monthly", created: at(2024, 3, i + 1) })));
      await service.control("POST", "commerce-history/orders", { authorization: auth, orders: [1, 2, 3].map((i) => commerceOrder("c-" + i, "Gift " + i, at(2024, 5, i), { product_type: "digital" })) });
    });
    await page.goto(server.origin + "/dashboard/profile/orders/");
    await waitFor(clock, settled(page));
    expect(await rowKeys(page)).toHaveLength(14);
    expect(await page.locator(".kit-pager-summary").textContent()).toBe("Total 15, showing 1–14");
    await page.getByRole("button", { name: "Next page" }).click();
    await waitFor(clock, async () => (await rowKeys(page)).length === 1);
    expect(await rowKeys(page)).toEqual(["native:T-00"]);
    await page.getByRole("searchbox").fill("general products");
    await waitFor(clock, async () => (await rowKeys(page)).length === 3);
    expect(await page.locator(".kit-pager").count()).toBe(0);
    await context.close();
  });

  it("no orders at all: the empty list with the way to the plans", async () => {
    const { context, page, clock } = await openSignedIn("xboard", 375, async () => {
      await seedPanelOrders("xboard", []);
    });
    await page.goto(server.origin + "/dashboard/profile/orders/");
    await waitFor(clock, settled(page));
    const empty = page.getByTestId("history-empty");
    expect(await empty.locator("h2").textContent()).toBe("No orders yet");
    expect(await empty.locator("p").textContent()).toBe("Your orders will appear here after checkout");
    expect(await empty.getByRole("link", { name: "Choose a plan" }).getAttribute("href")).toBe("/dashboard/plan/");
    await context.close();
  });
});

describe("the compact list on the profile page", () => {
  it.each([375, 1280])("at %i px: six rows of the first pages, no search or pager, a link to all orders", async (width) => {
    const { context, page, clock, problems } = await openSignedIn("xboard", width, async (auth) => {
      await seedPanelOrders("xboard", Array.from({ length: 4 }, (_, i) => ({ trade_no: "T-" + i, name: "Loopback Monthly", created: at(2024, 3, i + 1), status: i === 0 ? 0 : 3 })));
      await service.control("POST", "commerce-history/orders", { authorization: auth, orders: [1, 2, 3, 4].map((i) => commerceOrder("c-" + i, "Pack " + i, at(2024, 5, i))) });
      await service.control("POST", "commerce-history/paging", { size: 3 });
    });
    await page.goto(server.origin + "/dashboard/profile/");
    const compact = page.getByTestId("history-compact");
    await waitFor(clock, async () => (await compact.count()) === 1 && (await compact.locator("[data-row]").count()) === 6 && (await compact.getAttribute("aria-busy")) === null);
    // The commerce list holds its first page (3 of 4) only.
    expect(await rowKeys(page)).toEqual(["commerce:c-4", "commerce:c-3", "commerce:c-2", "native:T-3", "native:T-2", "native:T-1"]);
    expect(await compact.getByRole("searchbox").count()).toBe(0);
    expect(await page.locator(".kit-pager").count()).toBe(0);
    const pages = (await service.journal()).filter((e: { path: string }) => e.path === "/_proxy/commerce/orders");
    expect(pages).toHaveLength(1);
    await compact.getByTestId("history-all-orders").scrollIntoViewIfNeeded();
    await page.screenshot({ path: `${shots}/profile-compact-${width}.png`, fullPage: true });
    await compact.getByTestId("history-all-orders").click();
    await page.waitForURL("**/dashboard/profile/orders/");
    await waitFor(clock, settled(page));
    expect(await rowKeys(page)).toHaveLength(8);
    expect(problems).toEqual([]);
    await context.close();
  });
});
