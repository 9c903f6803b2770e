import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer as createHttpsServer, type Server } from "node:https";
import { request } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import jsQR from "jsqr";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { AppTexts } from "@/lib/i18n/app-texts";
import { PaymentTexts } from "@/lib/i18n/payment-texts";
import { LocalKeys } from "@/lib/stored-keys";
import { startFakeService, type FakeService } from "../support/fake-service";
import { pageCoreScript } from "../support/page-core";
import { startExportServer, type ExportServer } from "./export-server";
import { launchChromium, useFakeService } from "./support/chromium";
import { installPageClock, type PageClock } from "./support/page-clock";
import { waitFor } from "./support/signed-in";

const exportRoot = fileURLToPath(new URL("../../out", import.meta.url));
const shots = fileURLToPath(new URL("../../test-results/plans", import.meta.url));
const en = AppTexts["en-US"];
const d = en.dashboard.orders.detail;
const pay = PaymentTexts["en-US"];

let server: ExportServer;
let browser: Browser;
let service: FakeService;
let secure: { origin: string; close: () => void };

/** The export behind https on loopback, with a certificate made for this run. */
function startSecureFront(target: string) {
  const dir = mkdtempSync(join(tmpdir(), "plans-tls-"));
  execFileSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", join(dir, "key.pem"), "-out", join(dir, "cert.pem")], { stdio: "ignore" });
  const front: Server = createHttpsServer({ key: readFileSync(join(dir, "key.pem")), cert: readFileSync(join(dir, "cert.pem")) }, (req, res) => {
    const upstream = request(target + req.url, { method: req.method, headers: req.headers }, (up) => {
      res.writeHead(up.statusCode ?? 502, up.headers);
      up.pipe(res);
    });
    upstream.on("error", () => res.destroy());
    req.pipe(upstream);
  });
  return new Promise<{ origin: string; close: () => void }>((resolve) =>
    front.listen(0, "127.0.0.1", () =>
      resolve({
        origin: `https://127.0.0.1:${(front.address() as AddressInfo).port}`,
        close: () => {
          front.close();
          rmSync(dir, { recursive: true, force: true });
        },
      }),
    ),
  );
}

beforeAll(async () => {
  [server, service, browser] = await Promise.all([startExportServer(exportRoot), startFakeService(), launchChromium()]);
  secure = await startSecureFront(server.origin);
  mkdirSync(shots, { recursive: true });
});

afterAll(async () => {
  secure?.close();
  await browser?.close();
  await server?.close();
  await service?.stop();
});

beforeEach(async () => {
  await service.control("POST", "reset");
});

type Family = "xboard" | "ppanel";

interface Opened {
  context: BrowserContext;
  page: Page;
  clock: PageClock;
  problems: string[];
  origin: string;
}

/** A signed-in page of the given family; in the shell (the fake bridge relaying to the fake service) unless `plain`. */
async function open(family: Family, init: { width?: number; plain?: boolean; https?: boolean; stripe?: "ready" | "never" } = {}): Promise<Opened> {
  await service.control("POST", "panel/family", { family });
  const session = await service.control("POST", "panel/session", {});
  const auth = family === "ppanel" ? session.token : session.auth_data;
  const context = await browser.newContext({ viewport: { width: init.width ?? 1280, height: 900 }, locale: "en-US", reducedMotion: "reduce", ignoreHTTPSErrors: true });
  await context.route(/^(?!https?:\/\/127\.0\.0\.1:)/, (route) => route.abort());
  await useFakeService(context, service);
  const values: [string, string][] = [
    [LocalKeys.locale, "en-US"],
    [LocalKeys.authData, auth],
    [LocalKeys.token, String(auth).replace(/^Bearer /, "")],
    [LocalKeys.authStorage, JSON.stringify({ state: { isAuthenticated: true }, version: 0 })],
  ];
  await context.addInitScript((pairs) => {
    if (sessionStorage.getItem("__seeded")) return;
    sessionStorage.setItem("__seeded", "1");
    for (const [k, v] of pairs) localStorage.setItem(k, v);
  }, values);
  if (!init.plain) await context.addInitScript(pageCoreScript({ nodes: [{ name: "HK 01", kind: "vless" }] }));
  if (init.stripe) {
    // A local stand-in of the provider's script: it never leaves the machine.
    await context.addInitScript((mode) => {
      const w = window as any;
      w.__stripeCalls = [];
      w.Stripe = (key: string, options: unknown) => {
        w.__stripeCalls.push({ key, options });
        return {
          elements: () => ({
            create: (_type: string, options: unknown) => {
              const handlers: Record<string, (e: unknown) => void> = {};
              w.__stripeCardOptions = options;
              return {
                mount(el: HTMLElement) {
                  const input = document.createElement("input");
                  input.setAttribute("data-testid", "stub-card");
                  el.appendChild(input);
                  input.addEventListener("input", () => handlers.change?.({ complete: input.value === "4242", error: input.value === "1" ? { message: "Your card number is incomplete." } : undefined }));
                  if (mode === "ready") setTimeout(() => handlers.ready?.({}), 0);
                },
                on(event: string, fn: (e: unknown) => void) {
                  handlers[event] = fn;
                },
                destroy() {},
              };
            },
          }),
          createToken: async () => ({ token: { id: "tok_loopback42" } }),
        };
      };
    }, init.stripe);
  }
  const page = await context.newPage();
  const problems: string[] = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  const clock = await installPageClock(page, Date.now());
  return { context, page, clock, problems, origin: init.https ? secure.origin : server.origin };
}


const visible = (page: Page, id: string) => async () => (await page.getByTestId(id).count()) > 0;
const orders = () => service.control("GET", "panel/orders") as Promise<any[]>;
const calls = async (path: string) => (await service.journal()).filter((e: any) => e.note?.panelPath === path || e.panelPath === path).length;

/** Creates an order for plan 1 (the plan the account holds, so no question is asked) and opens its page. */
async function orderOfPlanOne({ page, clock, origin }: Opened, cycle = "month_price") {
  await page.goto(origin + "/dashboard/plan/?id=1&cycle=" + cycle);
  await waitFor(clock, visible(page, "create-order"));
  await waitFor(clock, async () => !(await page.getByTestId("create-order").isDisabled()));
  await page.getByTestId("create-order").click();
  await waitFor(clock, async () => page.url().includes("/dashboard/order/"));
  await waitFor(clock, visible(page, "order-pay"));
  const tradeNo = new URL(page.url()).searchParams.get("id")!;
  return tradeNo;
}

describe.each<Family>(["xboard", "ppanel"])("plans and orders, %s family", (family) => {
  it.each([375, 1280])("the list at %i px: placeholders, cards, filters, stock and discount marks", async (width) => {
    const opened = await open(family, { width });
    const { page, clock, context, problems } = opened;
    await page.goto(opened.origin + "/dashboard/plan/");
    // The panel answers only once the clock moves, so the placeholders show first.
    await waitFor(clock, async () => (await page.getByTestId("plan-placeholder").count()) === 6 || (await page.getByTestId("plan-card").count()) > 0, 80, 5);
    expect(await page.getByTestId("plan-placeholder").count()).toBe(6);
    await waitFor(clock, visible(page, "plan-card"));
    const pro = page.locator('[data-testid="plan-card"][data-plan-id="2"]');
    if (family === "xboard") {
      expect(await page.getByTestId("plan-card").count()).toBe(5);
      expect(await pro.getByTestId("plan-recommended").textContent()).toBe("Recommended");
      expect(await pro.getByTestId("plan-stock").textContent()).toBe("3 left");
      expect(await pro.getByTestId("plan-stock").getAttribute("data-stock")).toBe("few");
      const lifetime = page.locator('[data-testid="plan-card"][data-plan-id="4"]');
      expect(await lifetime.getByTestId("plan-buy").textContent()).toBe("Sold out");
      expect(await lifetime.getByTestId("plan-buy").isDisabled()).toBe(true);
      const reset = page.locator('[data-testid="plan-card"][data-plan-id="3"]');
      expect(await reset.getByTestId("plan-price").textContent()).toBe("¥5.00");
      await page.getByRole("tab", { name: "Recurring" }).click();
      await waitFor(clock, async () => (await page.getByTestId("plan-card").count()) === 3);
      await page.getByRole("tab", { name: "One-time" }).click();
      await waitFor(clock, async () => (await page.getByTestId("plan-card").count()) === 1);
      await page.getByRole("tab", { name: "All" }).click();
    } else {
      expect(await page.getByTestId("plan-card").count()).toBe(2);
      const monthly = page.locator('[data-testid="plan-card"][data-plan-id="1"]');
      expect(await monthly.locator(".plan-cycle-label").allTextContents()).toEqual(["1 mth", "3 mths", "12 mths"]);
      expect(await monthly.getByTestId("plan-discount").allTextContents()).toEqual(["−10%", "−20%"]);
      expect(await monthly.getByTestId("plan-content").textContent()).toContain("Three devices");
      await monthly.locator('[data-cycle="quarter_price"]').click();
      await waitFor(clock, async () => (await monthly.getByTestId("plan-price").textContent()) === "¥27.00/3 mths");
    }
    await page.screenshot({ path: `${shots}/${family}-plans-${width}.png`, fullPage: true });
    await pro.getByTestId("plan-buy").click();
    await waitFor(clock, async () => page.url().includes("id=2"));
    await waitFor(clock, visible(page, "checkout-summary"));
    await page.screenshot({ path: `${shots}/${family}-checkout-${width}.png`, fullPage: true });
    expect(problems).toEqual([]);
    await context.close();
  });

  it("checkout: a period, a coupon, then the order through the conflict dialog", async () => {
    const opened = await open(family);
    const { page, clock, context, problems } = opened;
    await page.goto(opened.origin + "/dashboard/plan/?id=2");
    await waitFor(clock, visible(page, "checkout-summary"));
    if (family === "xboard") {
      // Six cycles sit in two columns; the half year costs 102.00.
      expect(await page.locator(".kit-radio-list--cols-2").count()).toBe(1);
      await page.getByRole("radio", { name: /Half-year/ }).click();
      await page.getByTestId("coupon-code").fill("SAVE15");
      await page.getByTestId("coupon-code").press("Enter");
      await waitFor(clock, visible(page, "coupon-note"));
      expect(await page.getByTestId("coupon-note").textContent()).toBe("Fifteen off 15% off");
      expect(await page.getByTestId("summary-discount").textContent()).toBe("-¥15.30");
      expect(await page.getByTestId("summary-total").textContent()).toBe("¥86.70");
    } else {
      await page.getByRole("radio", { name: /6 mths/ }).click();
      expect(await page.locator(".checkout-full-price").first().textContent()).toBe("¥120.00");
      await page.getByTestId("coupon-code").fill("SAVE15");
      await page.getByTestId("coupon-apply").click();
      await waitFor(clock, visible(page, "coupon-remove"));
      expect(await page.getByTestId("summary-discount").count()).toBe(0);
      await page.getByRole("radio", { name: "Loopback pay page" }).click();
    }
    await page.getByTestId("create-order").click();
    // The account holds plan 1: the dialog asks first and counts down.
    await waitFor(clock, visible(page, "conflict-names"));
    expect(await page.getByTestId("conflict-names").textContent()).toContain("Loopback Monthly");
    expect(await page.getByTestId("conflict-confirm").textContent()).toBe("Continue (5s)");
    expect(await page.getByTestId("conflict-confirm").isDisabled()).toBe(true);
    await page.screenshot({ path: `${shots}/${family}-conflict.png` });
    // Cancelling creates nothing.
    await page.getByTestId("conflict-cancel").click();
    await clock.advance(500);
    expect(await orders()).toEqual([]);
    await page.getByTestId("create-order").click();
    await waitFor(clock, visible(page, "conflict-names"));
    await clock.ticks(1000, 5);
    await waitFor(clock, async () => !(await page.getByTestId("conflict-confirm").isDisabled()));
    expect(await page.getByTestId("conflict-confirm").textContent()).toBe("Continue");
    await page.getByTestId("conflict-confirm").click();
    await waitFor(clock, async () => page.url().includes("/dashboard/order/?id="));
    const [made] = await orders();
    if (family === "xboard") expect(made).toMatchObject({ plan_id: 2, period: "half_year_price", total_amount: 8670, discount_amount: 1530, coupon_code: "SAVE15" });
    else expect(made).toMatchObject({ subscribe: { id: 2 }, quantity: 6, coupon: "SAVE15", payment: { id: 12 } });
    await waitFor(clock, visible(page, "order-pay"));
    expect(problems).toEqual([]);
    await context.close();
  });

  it("a QR session draws the fake's text; once paid the code goes and the page says so", async () => {
    const opened = await open(family);
    const { page, clock, context } = opened;
    const tradeNo = await orderOfPlanOne(opened);
    if (family === "xboard") {
      expect(await page.getByRole("radio", { name: /Loopback QR/ }).textContent()).toContain("Handling fee 2.5% + ¥0.30");
      expect(await page.getByTestId("order-fee").textContent()).toBe("+¥0.55");
      expect(await page.getByTestId("order-payable").textContent()).toBe("¥10.55");
    }
    await page.getByTestId("order-pay").click();
    await waitFor(clock, visible(page, "payment-qr"));
    await clock.advance(200);
    const image = await page.getByTestId("payment-qr").evaluate((c: HTMLCanvasElement) => {
      const data = c.getContext("2d")!.getImageData(0, 0, c.width, c.height);
      return { width: data.width, height: data.height, data: Array.from(data.data) };
    });
    expect(image.width).toBe(180);
    expect(jsQR(Uint8ClampedArray.from(image.data), image.width, image.height)?.data).toBe("loopback-pay://qr/" + tradeNo);
    await page.screenshot({ path: `${shots}/${family}-order-qr.png`, fullPage: true });
    await service.control("POST", "panel/order-paid", { trade_no: tradeNo });
    await clock.ticks(1000, 4);
    await waitFor(clock, visible(page, "order-back"));
    expect(await page.getByTestId("payment-qr").count()).toBe(0);
    expect(await page.getByTestId("order-status-pill").textContent()).toBe("Completed");
    await context.close();
  });

  it("the follow checks every 3 s while the page is visible and not while it is hidden", async () => {
    const opened = await open(family);
    const { page, clock, context } = opened;
    await orderOfPlanOne(opened);
    const statusPath = family === "xboard" ? "/user/order/check" : "/v1/public/order/detail";
    await page.getByTestId("order-pay").click();
    await waitFor(clock, visible(page, "payment-qr"));
    const before = await calls(statusPath);
    await clock.ticks(1000, 9);
    const visibleChecks = (await calls(statusPath)) - before;
    expect(visibleChecks).toBeGreaterThanOrEqual(3);
    await page.evaluate(() => {
      Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
      Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
      document.dispatchEvent(new Event("visibilitychange"));
    });
    const hiddenStart = await calls(statusPath);
    await clock.ticks(1000, 12);
    expect((await calls(statusPath)) - hiddenStart).toBe(0);
    await page.evaluate(() => {
      Object.defineProperty(document, "hidden", { configurable: true, get: () => false });
      Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "visible" });
      document.dispatchEvent(new Event("visibilitychange"));
    });
    await clock.advance(300);
    expect((await calls(statusPath)) - hiddenStart).toBeGreaterThanOrEqual(1);
    await context.close();
  });

  it("a payment page goes to the system browser; the window stays", async () => {
    const opened = await open(family);
    const { page, clock, context } = opened;
    const tradeNo = await orderOfPlanOne(opened);
    if (family === "xboard") await page.getByRole("radio", { name: /Loopback pay page/ }).click();
    else {
      // A PPanel order keeps the method it was made with: make one with the page method.
      await page.goto(opened.origin + "/dashboard/plan/?id=1");
      await waitFor(clock, visible(page, "create-order"));
      await page.getByRole("radio", { name: "Loopback pay page" }).click();
      await page.getByTestId("create-order").click();
      await waitFor(clock, async () => !page.url().includes(tradeNo) && page.url().includes("/dashboard/order/"));
      await waitFor(clock, visible(page, "order-pay"));
    }
    const here = page.url();
    const shown = new URL(here).searchParams.get("id");
    await page.getByTestId("order-pay").click();
    await waitFor(clock, async () => (await page.evaluate(() => (window as any).__QUORVEL_FAKE__.calls.filter((c: any) => c.command === "open_checkout_payment").length)) === 1);
    const opens = await page.evaluate(() => (window as any).__QUORVEL_FAKE__.calls.filter((c: any) => c.command === "open_checkout_payment").map((c: any) => c.args));
    expect(opens).toEqual([{ url: "https://pay.quorvel.test/checkout/" + shown }]);
    await clock.advance(3500);
    expect(page.url()).toBe(here);
    await context.close();
  });

  it.each([375, 1280])("cancelling an order at %i px: the dialog, then the order cancelled", async (width) => {
    const opened = await open(family, { width });
    const { page, clock, context } = opened;
    await orderOfPlanOne(opened);
    await page.screenshot({ path: `${shots}/${family}-order-${width}.png`, fullPage: true });
    await page.getByTestId("order-cancel").click();
    await waitFor(clock, visible(page, "cancel-confirm"));
    expect(await page.getByRole("dialog").textContent()).toContain("Are you sure you want to cancel this order? This action cannot be undone.");
    await page.getByTestId("cancel-confirm").click();
    await waitFor(clock, visible(page, "order-buy-again"));
    expect(await page.getByTestId("order-status-pill").textContent()).toBe("Cancelled");
    expect((await orders())[0].status).toBe(family === "xboard" ? 2 : 3);
    await context.close();
  });
});

describe("orders with nothing to pay (Xboard family)", () => {
  it("show Activate, need no method and settle by following", async () => {
    const opened = await open("xboard");
    const { page, clock, context } = opened;
    await page.goto(opened.origin + "/dashboard/plan/?id=5");
    await waitFor(clock, visible(page, "create-order"));
    await page.getByTestId("create-order").click();
    await waitFor(clock, visible(page, "conflict-names"));
    await clock.ticks(1000, 6);
    await page.getByTestId("conflict-confirm").click();
    await waitFor(clock, visible(page, "order-pay"));
    expect(await page.getByTestId("order-pay").textContent()).toBe(d.activate);
    expect(await page.getByRole("radiogroup").count()).toBe(0);
    await page.getByTestId("order-pay").click();
    await waitFor(clock, visible(page, "order-back"));
    expect(await page.getByTestId("order-status-pill").textContent()).toBe("Completed");
    await context.close();
  });
});

describe("card payments (Xboard family)", () => {
  async function cardOrder(opened: Opened) {
    const { page, clock } = opened;
    const tradeNo = await orderOfPlanOne(opened);
    await page.getByRole("radio", { name: /Loopback card/ }).click();
    await clock.advance(200);
    return tradeNo;
  }

  it("on an https page Pay now waits for a complete entry and the token reaches the checkout", async () => {
    const opened = await open("xboard", { plain: true, https: true, stripe: "ready" });
    const { page, clock, context, problems } = opened;
    const tradeNo = await cardOrder(opened);
    await waitFor(clock, visible(page, "stub-card"));
    expect(await page.evaluate(() => (window as any).__stripeCalls)).toEqual([{ key: "pk_test_loopback0123456789", options: { locale: "en" } }]);
    expect(await page.evaluate(() => (window as any).__stripeCardOptions.style.base.fontSize)).toBe("16px");
    expect(await page.getByTestId("order-pay").isDisabled()).toBe(true);
    await page.getByTestId("stub-card").fill("1");
    await waitFor(clock, async () => (await page.locator(".order-card-error").textContent()) === "Your card number is incomplete.");
    expect(await page.getByTestId("order-pay").isDisabled()).toBe(true);
    await page.getByTestId("stub-card").fill("4242");
    await waitFor(clock, async () => !(await page.getByTestId("order-pay").isDisabled()));
    await page.screenshot({ path: `${shots}/xboard-card.png`, fullPage: true });
    await page.getByTestId("order-pay").click();
    await waitFor(clock, async () => (await orders())[0]?.card_token === "tok_loopback42");
    const checkout = (await service.journal()).find((e: any) => (e.panelPath ?? e.note?.panelPath) === "/user/order/checkout");
    expect(new URLSearchParams(checkout.plainBody ?? checkout.note?.plainBody).get("token")).toBe("tok_loopback42");
    await service.control("POST", "panel/order-paid", { trade_no: tradeNo });
    await clock.ticks(1000, 4);
    await waitFor(clock, visible(page, "order-back"));
    expect(problems).toEqual([]);
    await context.close();
  });

  it("a card entry that never becomes ready gives way to the unavailable text after 20 s", async () => {
    const opened = await open("xboard", { plain: true, https: true, stripe: "never" });
    const { page, clock, context } = opened;
    await cardOrder(opened);
    await waitFor(clock, visible(page, "stub-card"));
    await clock.advance(19_000);
    expect(await page.getByTestId("card-unavailable").count()).toBe(0);
    await clock.advance(1_500);
    await waitFor(clock, visible(page, "card-unavailable"));
    expect(await page.getByTestId("card-unavailable").textContent()).toBe(pay.unavailable);
    expect(await page.getByTestId("order-pay").isDisabled()).toBe(true);
    await context.close();
  });

  it.each([
    ["a plain http page", { plain: true, stripe: "ready" as const }],
    ["the shell", { stripe: "ready" as const }],
  ])("on %s the unavailable text shows at once and no provider script runs", async (_name, init) => {
    const opened = await open("xboard", init);
    const { page, clock, context } = opened;
    await cardOrder(opened);
    await waitFor(clock, visible(page, "card-unavailable"), 5);
    expect(await page.evaluate(() => (window as any).__stripeCalls)).toEqual([]);
    await page.screenshot({ path: `${shots}/xboard-card-unavailable.png`, fullPage: true });
    await context.close();
  });
});

describe("plan descriptions from the panel", () => {
  it("show no script, no event handler and no script link", async () => {
    await service.control("POST", "panel/catalogue", {
      family: "xboard",
      plans: [
        {
          id: 7,
          name: "Crafted",
          month_price: 100,
          capacity_limit: null,
          content: '<p onclick="window.__clicked=1">Fast <a href="javascript:window.__linked=1">routes</a> <a href="https://example.test/terms">terms</a></p><script>window.__ran=1</script><img src=x onerror="window.__ran=2"><style>body{display:none}</style>',
        },
      ],
    });
    const opened = await open("xboard");
    const { page, clock, context } = opened;
    await page.goto(opened.origin + "/dashboard/plan/");
    await waitFor(clock, visible(page, "plan-card"));
    const content = page.getByTestId("plan-content");
    expect(await content.textContent()).toBe("Fast routes terms");
    const html = await content.innerHTML();
    expect(html).not.toMatch(/script|onclick|onerror|javascript:|<img|<style/i);
    await content.locator("p").click();
    await content.getByText("routes").click();
    expect(await page.evaluate(() => [(window as any).__ran, (window as any).__clicked, (window as any).__linked])).toEqual([undefined, undefined, undefined]);
    expect(await content.getByText("terms").getAttribute("target")).toBe("_blank");
    await context.close();
  });
});

describe("the checkout's address", () => {
  it.each(["0", "01", "abc", "99"])("a bad or unknown id %j returns to the list", async (id) => {
    const opened = await open("xboard");
    const { page, clock, context } = opened;
    await page.goto(opened.origin + "/dashboard/plan/?id=" + id);
    await waitFor(clock, async () => new URL(page.url()).search === "");
    await waitFor(clock, async () => (await page.getByText(en.dashboard.checkout.notFound).count()) > 0);
    await context.close();
  });
});
