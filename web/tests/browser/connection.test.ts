import { mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Browser, BrowserContext, Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AppTexts } from "@/lib/i18n/app-texts";
import { ConnectionControlsTexts } from "@/lib/i18n/connection-controls-texts";
import { ConnectionTexts } from "@/lib/i18n/connection-texts";
import type { Locale } from "@/lib/i18n/locales";
import type { PanelData } from "./support/connection/main";
import { launchChromium } from "./support/chromium";
import { serveComponentPage, type ComponentPage } from "./support/component-page";
import { installPageClock, type PageClock } from "./support/page-clock";

const shots = fileURLToPath(new URL("../../test-results/connection", import.meta.url));
const GiB = 1024 ** 3;
const start = new Date("2026-01-15T09:00:00Z");
const startSeconds = start.getTime() / 1000;

/** A subscription with 100 GB of which a quarter is used. */
const allowance = {
  plan_id: 5,
  subscribe_url: "https://sub.example.test/s?token=t",
  expired_at: null,
  transfer_enable: 100 * GiB,
  u: 10 * GiB,
  d: 15 * GiB,
  reset_day: 3,
};

let widgets: ComponentPage;
let browser: Browser;

beforeAll(async () => {
  [widgets, browser] = await Promise.all([
    serveComponentPage(fileURLToPath(new URL("./support/connection", import.meta.url)), { statics: fileURLToPath(new URL("../../public", import.meta.url)) }),
    launchChromium(),
  ]);
});

afterAll(async () => {
  await browser?.close();
  await widgets?.close();
});

interface OpenOptions {
  locale?: Locale;
  width?: number;
  theme?: string;
  signedIn?: boolean;
  panel?: Partial<PanelData>;
  chosenSubscription?: string;
  /** Install the page clock (at `start`) before the page loads. */
  clock?: boolean;
}

interface Opened {
  context: BrowserContext;
  page: Page;
  problems: string[];
  clock: PageClock | null;
  full: Locator;
  compact: Locator;
  pieces: Locator;
}

async function open(options: OpenOptions = {}): Promise<Opened> {
  const context = await browser.newContext({ viewport: { width: options.width ?? 1280, height: 900 }, reducedMotion: "reduce" });
  await context.route(/^(?!http:\/\/127\.0\.0\.1:)/, (route) => route.abort());
  await context.addInitScript(
    ({ locale, theme, signedIn, panel, chosen }) => {
      localStorage.setItem("quorvelui-locale", locale);
      if (theme) localStorage.setItem("theme", theme);
      if (signedIn) localStorage.setItem("auth_data", "Bearer session-1");
      if (chosen) localStorage.setItem("ppanel_subscription_id", chosen);
      (window as unknown as { __connPanel: unknown }).__connPanel = panel;
    },
    { locale: options.locale ?? "en-US", theme: options.theme, signedIn: options.signedIn ?? true, panel: options.panel ?? { record: allowance }, chosen: options.chosenSubscription },
  );
  const page = await context.newPage();
  const problems: string[] = [];
  page.on("console", (m) => {
    if (m.type() === "error" || m.type() === "warning") problems.push(m.text());
  });
  page.on("pageerror", (e) => problems.push(String(e)));
  const clock = options.clock ? await installPageClock(page, start) : null;
  await page.goto(widgets.origin + "/");
  await page.getByRole("region", { name: "Full" }).waitFor();
  return {
    context,
    page,
    problems,
    clock,
    full: page.getByRole("region", { name: "Full" }),
    compact: page.getByRole("region", { name: "Compact" }),
    pieces: page.getByRole("region", { name: "Pieces" }),
  };
}

const ops = (page: Page) => page.evaluate(() => window.__conn.core.ops());
const argsOf = (page: Page, op: string) => page.evaluate((name) => window.__conn.core.argsOf(name), op);
const hold = (page: Page, op: string) => page.evaluate((name) => window.__conn.core.hold(name), op);
const release = (page: Page, op: string) => page.evaluate((name) => window.__conn.core.release(name), op);
const failNext = (page: Page, op: string, text: string) => page.evaluate(([name, t]) => window.__conn.core.failNext(name, t), [op, text]);
const toasts = (page: Page) => page.locator("[data-sonner-toast]").allTextContents();
const background = (button: Locator) => button.evaluate((b) => getComputedStyle(b).backgroundColor);

const green = "rgb(22, 163, 74)";
const amber = "rgb(217, 119, 6)";
const red = "rgb(220, 38, 38)";

describe("connection widgets in chromium", () => {
  it.each<Locale>(["en-US", "zh-CN"])("connect, switch the mode and disconnect (%s)", async (locale) => {
    const { context, page, problems, full, compact } = await open({ locale });
    const t = AppTexts[locale].dashboard.connect;
    const c = ConnectionTexts[locale];

    // At start the bridge loaded the subscription: a profile, not a connection.
    const fullButton = full.getByRole("button", { name: t.disconnected, exact: true });
    await fullButton.waitFor();
    await expect.poll(() => ops(page)).toEqual(["status", "prepare"]);
    expect(await background(fullButton)).toBe(red);
    const compactButton = compact.getByRole("button", { name: c.connectAction, exact: true });
    expect(await compactButton.isEnabled()).toBe(true);
    expect(await full.getByRole("link").textContent()).toBe("HK 01VLESS");
    expect(await full.getByRole("link").getAttribute("href")).toBe("/dashboard/nodes/?from=connection");
    expect(await full.getByRole("radio", { name: t.proxyRules }).getAttribute("aria-checked")).toBe("true");

    await hold(page, "network");
    await compactButton.click();
    // Every connect looks the subscription up and prepares it anew.
    await expect.poll(() => ops(page)).toEqual(["status", "prepare", "prepare", "network"]);
    for (const region of [full, compact]) {
      const button = region.getByRole("button", { name: t.connecting, exact: true });
      expect(await button.isDisabled()).toBe(true);
      expect(await button.locator(".kit-spinner").count()).toBe(1);
      expect(await background(button)).toBe(amber);
    }
    expect(await argsOf(page, "network")).toEqual([{ tun: "false", system_proxy: "true" }]);
    await release(page, "network");

    const connected = full.getByRole("button", { name: t.connected, exact: true });
    await connected.waitFor();
    expect(await background(connected)).toBe(green);
    expect(await compact.getByRole("button", { name: t.connected, exact: true }).isEnabled()).toBe(true);

    // A mode change: the segments and the button are disabled, but the button stays fully shown.
    await hold(page, "mode");
    await full.getByRole("radio", { name: t.proxyGlobal }).click();
    await expect.poll(() => full.getByRole("radio", { name: t.proxyDirect }).isDisabled()).toBe(true);
    expect(await connected.isDisabled()).toBe(true);
    expect(await connected.evaluate((b) => getComputedStyle(b).opacity)).toBe("1");
    expect(await connected.textContent()).toBe(t.connected);
    await release(page, "mode");
    await expect.poll(() => compact.getByRole("radio", { name: t.proxyGlobal }).getAttribute("aria-checked")).toBe("true");
    expect(await argsOf(page, "mode")).toEqual([{ mode: "global" }]);

    await hold(page, "stop");
    await connected.click();
    const disconnecting = compact.getByRole("button", { name: t.disconnecting, exact: true });
    await disconnecting.waitFor();
    expect(await disconnecting.isDisabled()).toBe(true);
    await release(page, "stop");
    await full.getByRole("button", { name: t.disconnected, exact: true }).waitFor();
    await compact.getByRole("button", { name: c.connectAction, exact: true }).waitFor();
    expect(await ops(page)).toEqual(["status", "prepare", "prepare", "network", "mode", "stop"]);
    expect(await toasts(page)).toEqual([]);
    expect(problems).toEqual([]);
    await context.close();
  });

  it("tells the connection's state under a compact summary without a node, and the tray's connect goes the same road", async () => {
    const { context, page, compact } = await open({ signedIn: false });
    const t = AppTexts["en-US"].dashboard.connect;
    const c = ConnectionTexts["en-US"];
    const status = compact.locator(".conn-status-line");
    await expect.poll(() => status.textContent()).toBe(t.disconnectedUnsafe);
    expect(await compact.getByRole("link").textContent()).toBe(t.selectNode + t.disconnectedUnsafe);
    // Without a chosen node the compact summary has no latency button.
    expect(await compact.getByRole("button", { name: AppTexts["en-US"].dashboard.nodes.testLatency }).count()).toBe(0);
    expect(await status.evaluate((el) => getComputedStyle(el.querySelector("svg")!).color)).toBe(red);

    // A signed-out toggle from the tray: the flow refuses before the panel.
    await page.evaluate(() => window.__conn.core.bridge.emit("core-toggle", null));
    await expect.poll(() => toasts(page)).toEqual([c.loginRequired]);
    expect(await ops(page)).toEqual(["status", "status"]);

    // A connection held by the back end arrives as "core-state": connected without routing.
    await page.evaluate(() => {
      const core = window.__conn.core;
      Object.assign(core.state, { phase: "connected", profile: null, selected: "", session: 1 });
      core.bridge.emit("core-state", core.snapshot());
    });
    await expect.poll(() => status.textContent()).toBe(c.coreOnly);
    expect(await status.evaluate((el) => getComputedStyle(el.querySelector("svg")!).color)).toBe(amber);
    await page.evaluate(() => {
      const core = window.__conn.core;
      Object.assign(core.state, { tun: true });
      core.bridge.emit("core-state", { ...core.snapshot(), connectivity: "reachable" });
    });
    await expect.poll(() => status.textContent()).toBe(c.tunReady + " · " + c.connectivityPassed);
    expect(await status.evaluate((el) => getComputedStyle(el.querySelector("svg")!).color)).toBe(green);
    await context.close();
  });

  it("asks to choose between two subscriptions, then chooses a group by its first node; the chooser is locked while connected", async () => {
    const list = [
      { id: 1, status: 1, subscribe: { name: "Basic" } },
      { id: 2, status: 1, subscribe: { name: "Pro" } },
      { id: 3, status: 0, subscribe: { name: "Old" } },
    ];
    const { context, page, full, compact } = await open({ panel: { ppanel: true, list, record: allowance } });
    const texts = ConnectionControlsTexts["en-US"];
    const c = ConnectionTexts["en-US"];
    await expect.poll(() => toasts(page)).toEqual([c.choosePlan]);
    expect(await ops(page)).toEqual(["status", "clear", "status"]);
    // No choice stored: the compact form asks as well.
    const fullPlan = full.getByRole("combobox", { name: texts.plan });
    const compactPlan = compact.getByRole("combobox", { name: texts.plan });
    expect([await fullPlan.isEnabled(), await compactPlan.isVisible()]).toEqual([true, true]);

    await fullPlan.click();
    expect(await page.getByRole("option").allTextContents()).toEqual(["Basic", "Pro"]);
    await page.getByRole("option", { name: "Pro" }).click();
    await expect.poll(() => ops(page)).toEqual(["status", "clear", "status", "clear", "prepare"]);
    expect(await page.evaluate(() => localStorage.getItem("ppanel_subscription_id"))).toBe("2");
    await expect.poll(() => fullPlan.textContent()).toBe("Pro");
    // Chosen and listed: the compact form no longer shows the chooser.
    await expect.poll(() => compactPlan.count()).toBe(0);

    // Groups: only the full form; a group none of whose members is a node is offered, disabled.
    const group = full.getByRole("combobox", { name: texts.group });
    expect(await compact.getByRole("combobox", { name: texts.group }).count()).toBe(0);
    await group.click();
    expect(await page.getByRole("option").allTextContents()).toEqual(["Proxy✓", "Streaming", "Empty"]);
    expect(await page.getByRole("option", { name: "Empty" }).getAttribute("aria-disabled")).toBe("true");
    await page.getByRole("option", { name: "Streaming" }).click();
    await expect.poll(() => argsOf(page, "select")).toEqual([{ group: "Streaming", node: "JP Tokyo 02" }]);
    await expect.poll(() => full.getByRole("link").textContent()).toBe("JP Tokyo 02Trojan");
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem("quorvel-recent-nodes-v1") ?? "[]"))).toEqual(["JP Tokyo 02"]);

    await full.getByRole("button", { name: AppTexts["en-US"].dashboard.connect.disconnected, exact: true }).click();
    await full.getByRole("button", { name: AppTexts["en-US"].dashboard.connect.connected, exact: true }).waitFor();
    expect(await fullPlan.isDisabled()).toBe(true);
    await context.close();
  });

  it("offers the validated cache after a failed download, and one error toast replaces the last", async () => {
    const { context, page, full, compact } = await open();
    const c = ConnectionTexts["en-US"];
    const cached = ConnectionControlsTexts["en-US"].cached;
    await expect.poll(() => ops(page)).toEqual(["status", "prepare"]);
    expect(await page.getByRole("button", { name: cached }).count()).toBe(0);

    await failNext(page, "prepare", "订阅下载失败: timeout");
    await full.getByRole("button", { name: AppTexts["en-US"].dashboard.connect.disconnected, exact: true }).click();
    await expect.poll(() => toasts(page)).toEqual([c.networkFailed]);
    expect((await ops(page)).slice(-2)).toEqual(["prepare", "status"]);
    // Both forms offer it; connecting with it sends only "network".
    expect(await compact.getByRole("button", { name: cached }).count()).toBe(1);
    await full.getByRole("button", { name: cached }).click();
    await full.getByRole("button", { name: AppTexts["en-US"].dashboard.connect.connected, exact: true }).waitFor();
    expect((await ops(page)).slice(-1)).toEqual(["network"]);

    await failNext(page, "mode", "Invalid proxy mode");
    await full.getByRole("radio", { name: AppTexts["en-US"].dashboard.connect.proxyDirect }).click();
    await expect.poll(() => toasts(page)).toEqual([c.operationFailed]);
    await failNext(page, "mode", "QUORVEL:windowsTunAdmin");
    await full.getByRole("radio", { name: AppTexts["en-US"].dashboard.connect.proxyGlobal }).click();
    await expect.poll(() => toasts(page)).toEqual([c.windowsTunAdmin]);
    expect(await page.locator("[data-sonner-toast]").count()).toBe(1);
    await context.close();
  });

  it("latency button: tests one node, stops its test, and shows the result in the latency colours", async () => {
    const { context, page, full, compact, pieces } = await open();
    const t = AppTexts["en-US"].dashboard.nodes;
    const c = ConnectionTexts["en-US"];
    await full.getByRole("link").filter({ hasText: "HK 01" }).waitFor();
    await hold(page, "latency-batch");
    const test = full.getByRole("button", { name: t.testLatency });
    await test.click();
    // The chosen node is under test in both summaries; another node's button waits.
    await full.getByRole("button", { name: c.stopTesting }).waitFor();
    expect(await compact.getByRole("button", { name: c.stopTesting }).isEnabled()).toBe(true);
    const tokyo = pieces.getByTestId("tokyo-latency").getByRole("button");
    expect([await tokyo.textContent(), await tokyo.isDisabled()]).toEqual([t.testLatency, true]);
    const [{ id, nodes }] = (await argsOf(page, "latency-batch")) as { id: string; nodes: string[] }[];
    expect(nodes).toEqual(["HK 01"]);
    await page.evaluate((testId) => window.__conn.core.bridge.emit("core-latency", { id: testId, node: "HK 01", delay: 120 }), id);
    await release(page, "latency-batch");
    const value = full.locator(".conn-node-meta .conn-latency");
    await expect.poll(() => value.textContent()).toBe("120 ms");
    expect(await value.evaluate((el) => getComputedStyle(el).color)).toBe(green);

    // The Tokyo button with text: a press starts, a second press stops it.
    await hold(page, "latency-batch");
    await tokyo.click();
    await expect.poll(() => tokyo.textContent()).toBe(c.stopTesting);
    const second = ((await argsOf(page, "latency-batch")) as { id: string }[])[1].id;
    await tokyo.click();
    await expect.poll(() => tokyo.textContent()).toBe(t.testLatency);
    expect(await argsOf(page, "cancel-latency")).toEqual([{ id: second }]);
    // Its late result is dropped; a later test's time-out reads in red.
    await page.evaluate((testId) => window.__conn.core.bridge.emit("core-latency", { id: testId, node: "JP Tokyo 02", delay: 50 }), second);
    await release(page, "latency-batch");
    expect(await tokyo.textContent()).toBe(t.testLatency);
    await hold(page, "latency-batch");
    await tokyo.click();
    const third = ((await argsOf(page, "latency-batch")) as { id: string }[])[2].id;
    await page.evaluate((testId) => window.__conn.core.bridge.emit("core-latency", { id: testId, node: "JP Tokyo 02", delay: null }), third);
    await release(page, "latency-batch");
    await expect.poll(() => tokyo.textContent()).toBe(t.timeout);
    expect(await tokyo.locator(".conn-latency").evaluate((el) => getComputedStyle(el).color)).toBe(red);
    await context.close();
  });

  it("traffic card: the allowance, a meter, and the reset countdown kept current on the page clock and on focus", async () => {
    const record = { ...allowance, reset_day: null, next_reset_at: startSeconds + 61 * 60, expired_at: startSeconds + 86400 * 30 };
    const { context, page, full, pieces, clock } = await open({ clock: true, panel: { record } });
    const home = AppTexts["en-US"].dashboard.home;
    const card = full.locator(".conn-traffic-card");
    const figure = (label: string) => card.locator("div").filter({ has: page.getByText(label, { exact: true }) }).locator("dd");
    await expect.poll(() => figure(home.nextTrafficReset).textContent()).toBe("1h 1m");
    expect(await figure(home.remainingTraffic).textContent()).toBe("75.0 GB");
    const meter = card.getByRole("meter", { name: ConnectionTexts["en-US"].usedTraffic });
    expect([await meter.getAttribute("aria-valuenow"), await meter.getAttribute("aria-valuetext")]).toEqual(["25", "25%"]);

    await clock!.advance(60_000);
    await expect.poll(() => figure(home.nextTrafficReset).textContent()).toBe("1h 0m");
    await clock!.advance(60_000);
    await expect.poll(() => figure(home.nextTrafficReset).textContent()).toBe("0h 59m");
    // Time moves on without the timer (a sleeping machine): focus brings the text up to date.
    await page.clock.setSystemTime(start.getTime() + 40 * 60_000);
    expect(await figure(home.nextTrafficReset).textContent()).toBe("0h 59m");
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await expect.poll(() => figure(home.nextTrafficReset).textContent()).toBe("0h 21m");

    // The standalone card is a section labelled "Usage"; the profile meter adds the remaining size.
    const usage = pieces.getByRole("region", { name: AppTexts["en-US"].dashboard.menu.usage });
    expect(await usage.getByRole("heading").textContent()).toBe("Usage");
    const profile = pieces.locator(".conn-meter--profile");
    expect(await profile.textContent()).toBe("Used traffic80%Remaining traffic1.5 KB");
    await context.close();
  });

  it.each<[Locale, string]>([
    ["zh-CN", "3天"],
    ["ru", "3 дня"],
  ])("traffic card counts reset days in the locale's words (%s)", async (locale, days) => {
    const { context, full } = await open({ locale });
    const card = full.locator(".conn-traffic-card");
    await expect.poll(() => card.locator("dd").allTextContents()).toEqual(["75.0 GB", days]);
    await context.close();
  });

  it("draws the node's round flag from the kit's flags, and a globe without a region", async () => {
    const { context, page, full } = await open();
    const icon = full.locator(".conn-node-icon img");
    await expect.poll(() => icon.getAttribute("src")).toBe("/flag/1x1/hk.svg");
    await expect.poll(() => icon.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth > 0)).toBe(true);
    expect(await full.locator(".conn-node-icon").evaluate((el) => getComputedStyle(el).borderRadius)).toBe("9999px");
    await page.evaluate(() => {
      const core = window.__conn.core;
      core.state.selected = "Mars Base";
      core.bridge.emit("core-state", core.snapshot());
    });
    await expect.poll(() => full.locator(".conn-node-icon svg").count()).toBe(1);
    await context.close();
  });

  it.each([375, 1280])("renders at %i px in both themes and the longest locale without sideways scrolling or a console problem (screenshots kept)", async (width) => {
    mkdirSync(shots, { recursive: true });
    const list = [
      { id: 1, status: 1, subscribe: { name: "Basic" } },
      { id: 2, status: 1, subscribe: { name: "Pro 100 GB" } },
    ];
    const runs: [string, Locale][] = [
      ["light", "en-US"],
      ["dark", "en-US"],
      ["light", "ru"],
    ];
    for (const [theme, locale] of runs) {
      const t = AppTexts[locale].dashboard.connect;
      const { context, page, problems, full } = await open({ width, theme, locale, chosenSubscription: "2", panel: { ppanel: true, list, record: allowance } });
      const connect = full.getByRole("button", { name: t.disconnected, exact: true });
      await connect.waitFor();
      // The filled button keeps its deep colour on a dark page, under a white label.
      expect(await background(connect)).toBe(red);
      const name = `${shots}/widgets-${width}-${theme}-${locale}`;
      await page.screenshot({ path: `${name}-ready.png`, fullPage: true });
      await failNext(page, "prepare", "订阅下载失败: timeout");
      await connect.click();
      await page.getByRole("button", { name: ConnectionControlsTexts[locale].cached }).first().click();
      await full.getByRole("button", { name: t.connected, exact: true }).waitFor();
      await page.screenshot({ path: `${name}-connected.png`, fullPage: true });
      expect(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth)).toBe(true);
      // No label is cut off: buttons and segments hold their whole text.
      const clipped = await page.evaluate(() =>
        [...document.querySelectorAll<HTMLElement>("main button")].filter((el) => el.scrollWidth > el.clientWidth + 1).map((el) => el.textContent),
      );
      expect(clipped).toEqual([]);
      expect(problems).toEqual([]);
      await context.close();
    }
  });
});
