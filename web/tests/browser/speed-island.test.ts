import { mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startExportServer, type ExportServer } from "./export-server";
import { launchChromium } from "./support/chromium";

// The speed island's page on its own: the back end is played by a recording
// window.fitSpeedIsland and by calls of window.renderSpeedIsland; the row's
// width is fixed by the test so that the sizes do not depend on fonts. The
// page clock drives the width animation frame by frame.

const exportRoot = fileURLToPath(new URL("../../out", import.meta.url));
const shots = fileURLToPath(new URL("../../test-results/speed-island", import.meta.url));

let server: ExportServer;
let browser: Browser;

beforeAll(async () => {
  server = await startExportServer(exportRoot);
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

interface Island {
  context: BrowserContext;
  page: Page;
  warnings: string[];
}

// Every window fit the page asked for, with the capsule's width at that moment.
interface Fit {
  width: number;
  capsule: number;
}

async function openIsland(options: { reducedMotion?: boolean; refuseAbove?: number; bridge?: boolean } = {}): Promise<Island> {
  const context = await browser.newContext({ reducedMotion: options.reducedMotion ? "reduce" : "no-preference" });
  await context.route(/^(?!http:\/\/127\.0\.0\.1:)/, (route) => route.abort());
  if (options.bridge !== false) {
    await context.addInitScript((refuseAbove: number) => {
      const w = window as unknown as { fits: Fit[]; fitSpeedIsland: (width: number) => Promise<void> };
      w.fits = [];
      w.fitSpeedIsland = (width: number) => {
        const capsule = document.querySelector("main.island")!.getBoundingClientRect().width;
        w.fits.push({ width, capsule });
        return width > refuseAbove ? Promise.reject("Invalid speed island window size") : Promise.resolve();
      };
    }, options.refuseAbove ?? 320);
  }
  const page = await context.newPage();
  const warnings: string[] = [];
  page.on("console", (m) => {
    if (m.type() === "warning") warnings.push(m.text());
  });
  await page.clock.install();
  await page.goto(server.origin + "/windows-speed-island.html");
  return { context, page, warnings };
}

const view = {
  locale: "en-US",
  state: "Disconnected",
  connected: false,
  upload_label: "Upload",
  download_label: "Download",
  upload: "—",
  download: "—",
};

// Starts a render with the row at `row` pixels; the run is kept in the page
// and finished by `settle`.
async function render(page: Page, row: number, display: Record<string, unknown> = view) {
  await page.evaluate(([width, d]) => {
    (document.querySelector(".contents") as HTMLElement).style.width = `${width}px`;
    const w = window as unknown as { run: Promise<void>; renderSpeedIsland: (d: unknown) => Promise<void> };
    w.run = w.renderSpeedIsland(d);
  }, [row, display] as const);
}

async function settle(page: Page) {
  await page.clock.runFor(400);
  await page.evaluate(() => (window as unknown as { run: Promise<void> }).run);
}

const fits = (page: Page) => page.evaluate(() => (window as unknown as { fits: Fit[] }).fits);
const capsule = (page: Page) => page.evaluate(() => document.querySelector("main.island")!.getBoundingClientRect().width);

describe("speed island page", () => {
  it.each([
    [118, 120, 124],
    [40, 42, 70],
    [314, 316, 320],
  ])("a %i pixel row gives a capsule of %i and asks for a window of %i", async (row, width, request) => {
    const { context, page } = await openIsland();
    await render(page, row);
    await settle(page);
    expect(await capsule(page)).toBe(width);
    expect(await fits(page)).toEqual([{ width: request, capsule: width }]);
    // The same render again changes nothing and asks for nothing.
    await render(page, row);
    await settle(page);
    expect((await fits(page)).length).toBe(1);
    await context.close();
  });

  it("widens the window before the capsule grows", async () => {
    const { context, page } = await openIsland();
    await render(page, 100);
    await settle(page);
    await render(page, 200);
    await page.clock.runFor(100);
    const halfway = await capsule(page);
    expect(await fits(page)).toEqual([{ width: 106, capsule: 102 }, { width: 206, capsule: 102 }]);
    expect(halfway).toBeGreaterThan(102);
    expect(halfway).toBeLessThan(202);
    await settle(page);
    expect(await capsule(page)).toBe(202);
    expect((await fits(page)).length).toBe(2);
    await context.close();
  });

  it("narrows the window after the capsule has shrunk", async () => {
    const { context, page } = await openIsland();
    await render(page, 200);
    await settle(page);
    await render(page, 100);
    await page.clock.runFor(100);
    expect(await fits(page)).toEqual([{ width: 206, capsule: 202 }]);
    await settle(page);
    expect(await fits(page)).toEqual([{ width: 206, capsule: 202 }, { width: 106, capsule: 102 }]);
    expect(await capsule(page)).toBe(102);
    await context.close();
  });

  it("applies only the second of two quick renders", async () => {
    const { context, page } = await openIsland();
    await render(page, 100);
    await settle(page);
    await render(page, 200);
    await page.clock.runFor(50);
    await render(page, 150);
    await settle(page);
    const asked = (await fits(page)).map((f) => f.width);
    expect(await capsule(page)).toBe(152);
    expect(asked.at(-1)).toBe(156);
    // The first run's window fits after its animation never come.
    expect(asked.indexOf(206)).toBe(1);
    expect(asked.lastIndexOf(206)).toBe(1);
    // Nor does its width: a frame later the capsule stays at the second's.
    await page.clock.runFor(400);
    expect(await capsule(page)).toBe(152);
    await context.close();
  });

  it("changes widths at once when the system asks for reduced motion", async () => {
    const { context, page } = await openIsland({ reducedMotion: true });
    await render(page, 100);
    await settle(page);
    await render(page, 200);
    expect(await capsule(page)).toBe(202);
    await settle(page);
    expect(await fits(page)).toEqual([{ width: 106, capsule: 102 }, { width: 206, capsule: 202 }]);
    await context.close();
  });

  it("shows the state or the rates, as text, and a rate without a space as a number alone", async () => {
    const { context, page } = await openIsland();
    const read = () => page.evaluate(() => {
      const text = (selector: string) => document.querySelector(selector)!.textContent;
      const shown = (selector: string) => !(document.querySelector(selector) as HTMLElement).hidden;
      return {
        lang: document.documentElement.lang,
        status: shown(".status"),
        rates: shown(".rates"),
        state: text(".status-text"),
        stateTitle: (document.querySelector(".status") as HTMLElement).title,
        first: document.querySelector(".rates .rate")!.id,
        download: [text("#download .label-text"), text("#download .number"), text("#download .unit")],
        upload: [text("#upload .label-text"), text("#upload .number"), text("#upload .unit")],
        downloadName: document.getElementById("download")!.getAttribute("aria-label"),
        images: document.querySelectorAll("img").length,
      };
    });
    await render(page, 100, { ...view, state: "<img src=x onerror=alert(1)>" });
    await settle(page);
    expect(await read()).toMatchObject({ lang: "en-US", status: true, rates: false, state: "<img src=x onerror=alert(1)>",
      stateTitle: "<img src=x onerror=alert(1)>", images: 1 });
    await render(page, 150, { ...view, locale: "ja", state: "TUN", connected: true, upload_label: "アップロード",
      download_label: "ダウンロード", upload: "1.5 KB/s", download: "—" });
    await settle(page);
    expect(await read()).toMatchObject({
      lang: "ja", status: false, rates: true, first: "download",
      download: ["ダウンロード", "—", ""], upload: ["アップロード", "1.5", "KB/s"], downloadName: "ダウンロード —",
    });
    await context.close();
  });

  it("keeps a refused width out of its memory and tries again at the next render", async () => {
    const { context, page, warnings } = await openIsland({ refuseAbove: 200 });
    await render(page, 100);
    await settle(page);
    await render(page, 300);
    await settle(page);
    expect(warnings.some((w) => w.startsWith("Cannot size the speed island"))).toBe(true);
    // The queue goes on after the refusal.
    await render(page, 150);
    await settle(page);
    expect((await fits(page)).map((f) => f.width)).toEqual([106, 306, 156]);
    await context.close();
  });

  it.each([375, 1280])("draws the capsule at %i px, state and rates (screenshots kept)", async (width) => {
    const { context, page, warnings } = await openIsland();
    await page.setViewportSize({ width, height: 44 });
    mkdirSync(shots, { recursive: true });
    await page.evaluate((d) => (window as unknown as { renderSpeedIsland: (d: unknown) => Promise<void> }).renderSpeedIsland(d), view);
    await settle(page);
    await page.screenshot({ path: `${shots}/island-${width}-state.png` });
    await page.evaluate((d) => (window as unknown as { renderSpeedIsland: (d: unknown) => Promise<void> }).renderSpeedIsland(d),
      { ...view, locale: "ru", state: "Системный прокси", connected: true, upload_label: "Отправка", download_label: "Загрузка",
        upload: "2.0 KB/s", download: "1.0 MB/s" });
    await settle(page);
    await page.screenshot({ path: `${shots}/island-${width}-rates.png` });
    const box = await page.evaluate(() => {
      const r = document.querySelector("main.island")!.getBoundingClientRect();
      return { left: r.left, top: r.top, height: r.height };
    });
    expect(box).toEqual({ left: 2, top: 2, height: 40 });
    expect(warnings).toEqual([]);
    await context.close();
  });

  it("sizes the capsule without a window to fit outside the desktop shell", async () => {
    const { context, page } = await openIsland({ bridge: false });
    await render(page, 100);
    await settle(page);
    expect(await capsule(page)).toBe(102);
    await context.close();
  });
});
