import { mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { illustrationKinds } from "@/components/kit/illustrations";
import { launchChromium } from "./support/chromium";
import { serveComponentPage, type ComponentPage } from "./support/component-page";
import { installPageClock } from "./support/page-clock";

const shots = fileURLToPath(new URL("../../test-results/kit", import.meta.url));

let kit: ComponentPage;
let browser: Browser;

beforeAll(async () => {
  [kit, browser] = await Promise.all([serveComponentPage(fileURLToPath(new URL("./support/kit", import.meta.url))), launchChromium()]);
});

afterAll(async () => {
  await browser?.close();
  await kit?.close();
});

async function open(init: { width?: number; primary?: string; reducedMotion?: boolean; theme?: string } = {}): Promise<{ context: BrowserContext; page: Page; problems: string[] }> {
  const context = await browser.newContext({
    viewport: { width: init.width ?? 1280, height: 900 },
    reducedMotion: init.reducedMotion ? "reduce" : "no-preference",
  });
  await context.route(/^(?!http:\/\/127\.0\.0\.1:)/, (route) => route.abort());
  if (init.theme) await context.addInitScript((t) => localStorage.setItem("theme", t), init.theme);
  const page = await context.newPage();
  const problems: string[] = [];
  page.on("console", (m) => {
    if (m.type() === "error" || m.type() === "warning") problems.push(m.text());
  });
  page.on("pageerror", (e) => problems.push(String(e)));
  await page.goto(kit.origin + "/" + (init.primary ? "?primary=" + encodeURIComponent(init.primary) : ""));
  await page.getByRole("button", { name: "Open dialog" }).waitFor();
  return { context, page, problems };
}

const events = (page: Page) => page.evaluate(() => window.__kit.events);
const focusedName = (page: Page) => page.evaluate(() => document.activeElement?.textContent?.trim() ?? "");

describe("component kit in chromium", () => {
  it.each([375, 1280])("renders every piece at %i px without a console problem (screenshots kept)", async (width) => {
    for (const theme of ["light", "dark"]) {
      const { context, page, problems } = await open({ width, theme, reducedMotion: true });
      mkdirSync(shots, { recursive: true });
      await page.screenshot({ path: `${shots}/kit-${width}-${theme}.png`, fullPage: true });
      // Nothing wider than the window: no sideways scrolling of the page.
      expect(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth)).toBe(true);
      // The floating pieces, open, each wholly inside the window.
      const floating: [string, () => Promise<void>, string][] = [
        ["menu", () => page.getByRole("button", { name: "Sort connections" }).click(), '[role="menu"]'],
        ["select", () => page.getByRole("combobox", { name: "Language", exact: true }).click(), '[role="listbox"]'],
        ["dialog", () => page.getByRole("button", { name: "Open dialog" }).click(), '[role="dialog"]'],
      ];
      for (const [name, openIt, selector] of floating) {
        await openIt();
        const box = (await page.locator(selector).boundingBox())!;
        expect([box.x >= 0, box.x + box.width <= width, box.y >= 0, box.y + box.height <= 900], name).toEqual([true, true, true, true]);
        await page.screenshot({ path: `${shots}/kit-${width}-${theme}-${name}.png` });
        await page.keyboard.press("Escape");
        await page.locator(selector).waitFor({ state: "detached" });
      }
      expect(problems).toEqual([]);
      await context.close();
    }
  });

  it("dialog: focus moves in and stays, Escape closes and focus returns", async () => {
    const { context, page } = await open();
    const opener = page.getByRole("button", { name: "Open dialog" });
    await opener.focus();
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "Close all connections" });
    await dialog.waitFor();
    expect(await dialog.getAttribute("aria-describedby")).toBeTruthy();
    const inside = () => page.evaluate(() => !!document.activeElement?.closest('[role="dialog"]'));
    expect(await inside()).toBe(true);
    for (let i = 0; i < 5; i++) {
      await page.keyboard.press("Tab");
      expect(await inside()).toBe(true);
    }
    // The content enters with the dialog variant.
    expect(await dialog.locator('[data-page-entrances="dialog"]').count()).toBe(1);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await expect.poll(() => focusedName(page)).toBe("Open dialog");
    // Cancel closes as well; the danger button does its own work.
    await opener.click();
    await page.getByRole("dialog").getByRole("button", { name: "Close all connections" }).click();
    expect(await events(page)).toContain("confirm");
    await page.getByRole("button", { name: "Cancel" }).last().click();
    await dialog.waitFor({ state: "detached" });
    await context.close();
  });

  it("menu: arrow keys move, Enter chooses, Escape closes back to the trigger", async () => {
    const { context, page } = await open();
    const trigger = page.getByRole("button", { name: "Sort connections" });
    await trigger.focus();
    await page.keyboard.press("Enter");
    const menu = page.getByRole("menu");
    await menu.waitFor();
    expect(await menu.getAttribute("aria-label")).toBe("Sort connections");
    await page.keyboard.press("ArrowDown");
    await expect.poll(() => focusedName(page)).toMatch(/^Upload/);
    await page.keyboard.press("Enter");
    await menu.waitFor({ state: "detached" });
    expect(await events(page)).toEqual(["sort:upload"]);
    await expect.poll(() => focusedName(page)).toBe("Sort connections");
    await page.keyboard.press("Enter");
    await menu.waitFor();
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
    await expect.poll(() => focusedName(page)).toBe("Sort connections");
    await context.close();
  });

  it("select: the open list skips disabled entries, Enter chooses, Escape keeps the choice", async () => {
    const { context, page } = await open();
    const trigger = page.getByRole("combobox", { name: "Language", exact: true });
    await trigger.focus();
    await page.keyboard.press("Enter");
    const list = page.getByRole("listbox");
    await list.waitFor();
    await expect.poll(() => focusedName(page)).toMatch(/^English/);
    await page.keyboard.press("ArrowDown");
    await expect.poll(() => focusedName(page)).toMatch(/^简体中文/);
    await page.keyboard.press("ArrowDown"); // 日本語 is disabled
    await expect.poll(() => focusedName(page)).toMatch(/^Русский/);
    await page.keyboard.press("Enter");
    await list.waitFor({ state: "detached" });
    expect(await events(page)).toEqual(["select:ru"]);
    expect(await trigger.textContent()).toContain("Русский");
    await page.keyboard.press("Enter");
    await list.waitFor();
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("Escape");
    await list.waitFor({ state: "detached" });
    expect(await trigger.textContent()).toContain("Русский");
    expect(await events(page)).toEqual(["select:ru"]);
    await context.close();
  });

  it("tabs: arrow keys choose the next enabled tab, Home and End the ends", async () => {
    const { context, page } = await open();
    const tablist = page.getByRole("tablist", { name: "Checkout" });
    await tablist.getByRole("tab", { name: "Purchase" }).focus();
    const selected = () => tablist.locator('[aria-selected="true"]').textContent();
    // Focus moves a task after the key press, so each step waits for it.
    await page.keyboard.press("ArrowRight");
    await expect.poll(selected).toBe("Restore an order");
    expect(await page.getByRole("tabpanel").textContent()).toBe("Restore panel");
    await page.keyboard.press("ArrowRight");
    await expect.poll(selected).toBe("Help");
    await page.keyboard.press("Home");
    await expect.poll(selected).toBe("Purchase");
    await page.keyboard.press("End");
    await expect.poll(selected).toBe("Help");
    await context.close();
  });

  it("radio list: arrows choose the next enabled option and wrap, Home and End go to the ends, Space and Enter choose", async () => {
    const { context, page } = await open();
    const group = page.getByRole("radiogroup", { name: "Choose cycle" });
    const checked = () => group.locator('[aria-checked="true"]').locator(".kit-radio-label").textContent();
    await group.getByRole("radio", { name: /Monthly/ }).focus();
    // Focus moves a task after the key press, so each step waits for it.
    await page.keyboard.press("ArrowDown");
    await expect.poll(checked).toBe("Quarterly");
    await page.keyboard.press("ArrowDown"); // Half-year is disabled
    await expect.poll(checked).toBe("Yearly");
    await page.keyboard.press("ArrowDown"); // wraps around
    await expect.poll(checked).toBe("Monthly");
    await page.keyboard.press("ArrowUp");
    await expect.poll(checked).toBe("Yearly");
    await page.keyboard.press("Home");
    await expect.poll(() => focusedName(page)).toMatch(/^Monthly/);
    expect(await checked()).toBe("Yearly");
    await page.keyboard.press("Enter");
    await expect.poll(checked).toBe("Monthly");
    await page.keyboard.press("End");
    await expect.poll(() => focusedName(page)).toMatch(/^Yearly/);
    await page.keyboard.press(" ");
    await expect.poll(checked).toBe("Yearly");
    expect(await events(page)).toEqual(["plan:quarter", "plan:year", "plan:month", "plan:year", "plan:month", "plan:year"]);
    // A disabled option tells why instead of its description.
    expect(await group.getByRole("radio", { name: /Half-year/ }).textContent()).toContain("This payment method is unavailable.");
    // The highlight has moved onto the chosen card.
    await expect
      .poll(() =>
        page.evaluate(() => {
          const hl = document.querySelector('[aria-label="Choose cycle"] .kit-radio-highlight')!.getBoundingClientRect();
          const card = document.querySelector('[aria-label="Choose cycle"] [aria-checked="true"]')!.getBoundingClientRect();
          return [Math.round(hl.left - card.left), Math.round(hl.top - card.top), Math.round(hl.width - card.width)];
        }),
      )
      .toEqual([0, 0, 0]);
    await context.close();
  });

  it("radio list: left and right are mirrored in right-to-left text", async () => {
    const { context, page } = await open();
    const group = page.getByRole("radiogroup", { name: "Payment method" });
    await group.getByRole("radio", { name: "Card" }).focus();
    const checked = () => group.locator('[aria-checked="true"]').textContent();
    await page.keyboard.press("ArrowLeft");
    await expect.poll(checked).toBe("Wallet");
    await page.keyboard.press("ArrowRight");
    await expect.poll(checked).toBe("Card");
    await page.keyboard.press("ArrowRight"); // wraps to the last
    await expect.poll(checked).toBe("Bank");
    await context.close();
  });

  it.each([
    // [primary, light on, light thumb, dark on, dark thumb]
    ["#000000", "rgb(0, 0, 0)", "rgb(255, 255, 255)", "rgb(255, 255, 255)", "rgb(0, 0, 0)"],
    ["#2563eb", "rgb(37, 99, 235)", "rgb(255, 255, 255)", "rgb(70, 122, 238)", "rgb(0, 0, 0)"],
    ["#777777", "rgb(119, 119, 119)", "rgb(0, 0, 0)", "rgb(255, 255, 255)", "rgb(0, 0, 0)"],
  ])("switch with primary %s takes its on colours from the theme", async (primary, lightOn, lightThumb, darkOn, darkThumb) => {
    const { context, page } = await open({ primary, reducedMotion: true });
    const colours = (id: string) =>
      page.evaluate((testId) => {
        const root = document.querySelector(`[data-testid="${testId}"]`)!;
        return [getComputedStyle(root).backgroundColor, getComputedStyle(root.firstElementChild!).backgroundColor];
      }, id);
    await expect.poll(() => colours("switch-on")).toEqual([lightOn, lightThumb]);
    expect(await colours("switch-dark")).toEqual([darkOn, darkThumb]);
    // Off: the neutral input colour and a white thumb.
    expect(await colours("switch-off")).toEqual(["rgb(229, 229, 229)", "rgb(255, 255, 255)"]);
    await context.close();
  });

  it("busy button refuses a second press until its work has settled", async () => {
    const { context, page } = await open();
    const save = page.getByRole("button", { name: "Save" });
    // Two presses in the same task: only the first starts the work.
    await save.evaluate((b: HTMLButtonElement) => {
      b.click();
      b.click();
    });
    expect(await save.getAttribute("aria-busy")).toBe("true");
    expect(await save.isDisabled()).toBe(true);
    expect(await save.locator(".kit-spinner").count()).toBe(1);
    await save.evaluate((b: HTMLButtonElement) => b.click());
    expect(await events(page)).toEqual(["press"]);
    await page.evaluate(() => window.__kit.release());
    await expect.poll(() => save.isDisabled()).toBe(false);
    expect(await save.getAttribute("aria-busy")).toBeNull();
    await save.click();
    expect(await events(page)).toEqual(["press", "press"]);
    // A button told it is busy shows the spinner and cannot be pressed.
    const busy = page.getByRole("button", { name: "Creating order…" });
    expect([await busy.isDisabled(), await busy.locator(".kit-spinner").count()]).toEqual([true, 1]);
    await context.close();
  });

  it.each([
    // [button, theme, overlay opacity on hover]
    ["Save", "light", "0.18"],
    ["Cancel", "light", "1"],
    ["Cancel", "dark", "0.1"],
    ["More", "dark", "0.1"],
  ])("pointing at %s in the %s theme lays the hover colour over it at %s", async (name, theme, opacity) => {
    const { context, page } = await open({ theme, reducedMotion: true });
    const button = page.getByRole("button", { name, exact: true });
    const overlay = () => button.evaluate((b) => [getComputedStyle(b, "::after").backgroundColor, getComputedStyle(b, "::after").opacity]);
    expect((await overlay())[1]).toBe("0");
    await button.hover();
    expect(await overlay()).toEqual(["rgb(242, 242, 242)", opacity]);
    await context.close();
  });

  it("page switcher: page buttons on wide windows, page / last on narrow ones", async () => {
    const wide = await open({ width: 1280 });
    const nav = wide.page.getByRole("navigation", { name: /^Total 340/ });
    const buttons = () => nav.locator(".kit-pager-pages").evaluate((el) => (el as HTMLElement).innerText.split(/\s+/).join(" "));
    expect(await buttons()).toBe("1 … 4 5 6 … 9");
    expect(await nav.locator('[aria-current="page"]').textContent()).toBe("5");
    expect(await nav.locator(".kit-pager-summary").textContent()).toBe("Total 340, showing 161–200");
    await nav.getByRole("button", { name: "Next page" }).click();
    expect(await buttons()).toBe("1 … 5 6 7 … 9");
    await nav.getByRole("button", { name: "9" }).click();
    expect(await nav.getByRole("button", { name: "Next page" }).isDisabled()).toBe(true);
    expect(await nav.locator(".kit-pager-summary").textContent()).toBe("Total 340, showing 321–340");
    expect(await nav.getByTestId("pager-narrow").isVisible()).toBe(false);
    await wide.context.close();

    const narrow = await open({ width: 375 });
    const small = narrow.page.getByRole("navigation", { name: /^Total 340/ });
    expect(await small.getByTestId("pager-narrow").textContent()).toBe("5 / 9");
    expect(await small.locator(".kit-pager-pages").isVisible()).toBe(false);
    await small.getByRole("button", { name: "Previous page" }).click();
    expect(await small.getByTestId("pager-narrow").textContent()).toBe("4 / 9");
    await narrow.context.close();
  });

  it("draws an illustration for every kind", async () => {
    const { context, page } = await open();
    const drawn = await page.evaluate(() =>
      [...document.querySelectorAll('[data-testid="illustrations"] svg')].map((svg) => {
        const box = svg.getBoundingClientRect();
        return [svg.getAttribute("data-illustration"), svg.children.length > 2 && box.width === 64 && box.height === 64];
      }),
    );
    expect(drawn.slice(0, illustrationKinds.length)).toEqual(illustrationKinds.map((k) => [k, true]));
    expect(await page.locator('[data-illustration="checkins"] .ill-day').allTextContents()).toEqual(["07", "31", "09"]);
    await context.close();
  });

  it.each([
    ["a ready check-in, mouse pointer", "ready", false, true],
    ["a ready check-in under reduced motion", "ready", true, false],
    ["a completed check-in", "complete", false, false],
  ] as const)("check-in leaf flips over 650 ms only for %s", async (_name, state, reducedMotion, flips) => {
    const { context, page } = await open({ reducedMotion });
    const art = page.locator(`[data-illustration="checkins"][data-checkin-state="${state}"]`).first();
    await art.hover();
    const leaf = await art.evaluate((svg) => svg.querySelector(".ill-leaf")!.getAnimations().map((a) => (a.effect as KeyframeEffect).getTiming().duration));
    expect(leaf).toEqual(flips ? [650] : []);
    await context.close();
  });

  it("shortcut card plays its drawing again when pointed at, once the first run has finished", async () => {
    const { context, page } = await open();
    const card = page.getByRole("link", { name: "Store" });
    const states = () => card.evaluate((a) => a.querySelector("svg")!.getAnimations({ subtree: true }).map((x) => x.playState));
    await expect.poll(states, { timeout: 5000 }).toEqual(["finished"]);
    await card.hover();
    expect(await states()).toEqual(["running"]);
    expect(await card.getAttribute("href")).toBe("/dashboard/store/");
    await context.close();
  });
});

describe("page clock helper", () => {
  it("runs a page's polling timers without waiting for them", async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    const clock = await installPageClock(page);
    await page.goto(kit.origin + "/");
    await page.evaluate(() => {
      const w = window as unknown as { polls: Record<string, number> };
      w.polls = {};
      for (const every of [1500, 2500, 60000]) {
        w.polls[every] = 0;
        // A chain like the pages': the next poll is scheduled after the previous one ended.
        const poll = () => setTimeout(async () => {
          await Promise.resolve();
          w.polls[every]++;
          poll();
        }, every);
        poll();
      }
    });
    await clock.ticks(1500, 4);
    expect(await page.evaluate(() => (window as unknown as { polls: Record<string, number> }).polls)).toEqual({ 1500: 4, 2500: 2, 60000: 0 });
    await clock.advance(54000);
    expect(await page.evaluate(() => (window as unknown as { polls: Record<string, number> }).polls)).toEqual({ 1500: 40, 2500: 24, 60000: 1 });
    await context.close();
  });
});
