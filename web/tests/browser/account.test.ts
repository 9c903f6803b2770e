import { mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { LocalKeys } from "@/lib/stored-keys";
import { startFakeService, type FakeService } from "../support/fake-service";
import { pageCoreScript } from "../support/page-core";
import { startExportServer, type ExportServer } from "./export-server";
import { launchChromium, useFakeService } from "./support/chromium";
import { installPageClock, type PageClock } from "./support/page-clock";

const exportRoot = fileURLToPath(new URL("../../out", import.meta.url));
const shots = fileURLToPath(new URL("../../test-results/account", import.meta.url));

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
});

type Family = "xboard" | "ppanel";

interface Opened {
  context: BrowserContext;
  page: Page;
  clock: PageClock;
  problems: string[];
}

/** A signed-in profile of the demo account in the given family, at the given width. */
async function openSignedIn(family: Family, width: number): Promise<Opened> {
  await service.control("POST", "panel/family", { family });
  const session = await service.control("POST", "panel/session", {});
  const auth = family === "ppanel" ? session.token : session.auth_data;
  const context = await browser.newContext({ viewport: { width, height: 820 }, locale: "en-US", reducedMotion: "reduce" });
  await context.route(/^(?!http:\/\/127\.0\.0\.1:)/, (route) => route.abort());
  await useFakeService(context, service);
  const values: [string, string][] = [
    [LocalKeys.locale, "en-US"],
    [LocalKeys.authData, auth],
    [LocalKeys.token, session.token],
    [LocalKeys.authStorage, JSON.stringify({ state: { isAuthenticated: true }, version: 0 })],
  ];
  await context.addInitScript((pairs) => {
    if (sessionStorage.getItem("__seeded")) return;
    sessionStorage.setItem("__seeded", "1");
    for (const [k, v] of pairs) localStorage.setItem(k, v);
  }, values);
  await context.addInitScript(pageCoreScript({ nodes: [{ name: "HK 01", kind: "vless" }] }));
  const page = await context.newPage();
  const problems: string[] = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  // The gateway checks signature times against its own clock: the page clock starts now.
  const clock = await installPageClock(page, Date.now());
  return { context, page, clock, problems };
}

async function waitFor(clock: PageClock, test: () => Promise<boolean>, steps = 60, everyMs = 100) {
  for (let i = 0; i < steps; i++) {
    if (await test()) return;
    await clock.advance(everyMs);
  }
  expect(await test()).toBe(true);
}

const figure = (page: Page, id: string) => page.locator(`[data-figure="${id}"] dd`).textContent();

describe.each([375, 1280])("usage at %i px", (width) => {
  it("Xboard family: the fake's log newest first with the server multiplier, and the key figures", async () => {
    const { context, page, clock, problems } = await openSignedIn("xboard", width);
    await page.goto(server.origin + "/dashboard/usage/");
    await waitFor(clock, async () => (await page.getByTestId("usage-table").count()) === 1);
    const cells = await page.locator(".usage-table tbody tr").evaluateAll((rows) => rows.map((r) => [...r.querySelectorAll("td")].slice(1).map((c) => c.textContent)));
    expect(cells).toEqual([
      ["100.00 B", "101.00 B", "×1.5", "302.00 B"],
      ["2.00 KB", "1.00 KB", "×1", "3.00 KB"],
      ["1.00 MB", "3.00 MB", "×1", "4.00 MB"],
    ]);
    expect(await page.locator(".usage-table th").allTextContents()).toEqual(["Date", "Actual Upload", "Actual Download", "Server Multiplier", "Deducted Traffic"]);
    expect(await figure(page, "total")).toBe("100.00 GB");
    expect(await figure(page, "used")).toBe("5.00 KB");
    expect(await figure(page, "plan")).toBe("Loopback Monthly");
    expect(await figure(page, "devices")).toBe("1 / 3");
    expect(await page.getByTestId("usage-bar").getAttribute("data-tone")).toBe("normal");
    await page.screenshot({ path: `${shots}/usage-xboard-${width}.png`, fullPage: true });
    expect(problems).toEqual([]);
    await context.close();
  });

  it("PPanel: no log ('No data'), the subscription's figures", async () => {
    const { context, page, clock, problems } = await openSignedIn("ppanel", width);
    await page.goto(server.origin + "/dashboard/usage/");
    await waitFor(clock, async () => (await page.getByTestId("usage-empty").count()) === 1);
    expect(await page.getByTestId("usage-empty").textContent()).toBe("No data");
    expect(await page.getByTestId("usage-used").textContent()).toBe("5.00 KB");
    expect(await figure(page, "devices")).toBe("0 / 3");
    await page.screenshot({ path: `${shots}/usage-ppanel-${width}.png`, fullPage: true });
    expect(problems).toEqual([]);
    await context.close();
  });
});

describe("usage route", () => {
  it("is the 404 document when the deployment's theme hides usage details", async () => {
    await service.control("POST", "middleware/config", { theme: { brand_name: "Quorvel Loopback Demo", show_usage_details: false } });
    const { context, page, clock } = await openSignedIn("xboard", 1280);
    await page.goto(server.origin + "/dashboard/usage/");
    await waitFor(clock, async () => (await page.getByText("This page could not be found.").count()) === 1);
    expect(await page.getByTestId("usage-page").count()).toBe(0);
    expect(await page.getByTestId("side-bar").count()).toBe(0);
    await context.close();
  });

  it("a failed load shows the failure block, and Retry loads both again", async () => {
    await service.control("POST", "panel/seed", { replies: { "GET /user/stat/getTrafficLog": { session: true, status: 500, body: { message: "log store down" } } } });
    const { context, page, clock } = await openSignedIn("xboard", 375);
    await page.goto(server.origin + "/dashboard/usage/");
    await waitFor(clock, async () => (await page.getByTestId("usage-failed").count()) === 1);
    expect(await page.getByTestId("usage-failed").locator("h2").textContent()).toBe("Failed to load data");
    expect(await page.getByTestId("usage-main").count()).toBe(0);
    await service.control("POST", "panel/seed", { replies: { "GET /user/stat/getTrafficLog": { session: true, body: { data: [{ record_at: 1, u: 1, d: 1, server_rate: 1 }] } } } });
    await page.getByTestId("usage-failed").getByRole("button", { name: "Retry" }).click();
    await waitFor(clock, async () => (await page.getByTestId("usage-table").count()) === 1);
    await context.close();
  });
});
