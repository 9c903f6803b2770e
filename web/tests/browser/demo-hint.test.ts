import { mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { DEMO_ACCOUNT } from "../../../tools/fake-service/modules/panel.mjs";
import { startFakeService, type FakeService } from "../support/fake-service";
import { startExportServer, type ExportServer } from "./export-server";
import { launchChromium, useFakeService } from "./support/chromium";

// The built export's sign-in pages: a demo build (the default, whose
// QUORVEL_MIDDLEWARE_URL is unset) shows the fake service's demo account; a
// build for a real deployment shows no hint.
const exportRoot = fileURLToPath(new URL("../../out", import.meta.url));
const shots = fileURLToPath(new URL("../../test-results/demo", import.meta.url));
const demoBuild = (process.env.QUORVEL_MIDDLEWARE_URL ?? "").trim() === "";

let server: ExportServer;
let browser: Browser;
let service: FakeService;

beforeAll(async () => {
  mkdirSync(shots, { recursive: true });
  server = await startExportServer(exportRoot);
  service = await startFakeService();
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
  await service?.stop();
});

describe.each([375, 1280])("the sign-in pages at %i px", (width) => {
  it.each([
    ["landing", "/"],
    ["login", "/login/"],
  ])("the %s page %s", async (name, path) => {
    const context = await browser.newContext({ locale: "en-US", viewport: { width, height: 800 } });
    try {
      await context.route(/^(?!http:\/\/127\.0\.0\.1:)/, (route) => route.abort());
      await useFakeService(context, service);
      const page = await context.newPage();
      await page.goto(server.origin + path);
      await page.locator(name === "login" ? 'input[name="email"]' : '[data-testid="website-sign-in"]').waitFor();
      const hint = page.getByTestId("demo-account-hint");
      if (!demoBuild) {
        expect(await hint.count()).toBe(0);
        return;
      }
      await hint.waitFor();
      expect(await hint.locator("dd").allTextContents()).toEqual([DEMO_ACCOUNT.email, DEMO_ACCOUNT.password]);
      expect(await hint.getAttribute("aria-label")).toBe("Demo account");
      // Inside the page's column, never wider than the window.
      const box = await hint.boundingBox();
      expect(box && box.x >= 0 && box.x + box.width <= width).toBe(true);
      await page.screenshot({ path: `${shots}/demo-hint-${name}-${width}.png`, fullPage: true });
    } finally {
      await context.close();
    }
  });
});
