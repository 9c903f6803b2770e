import { mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Browser, BrowserContext, Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ApiProxyTexts } from "@/lib/i18n/api-proxy-texts";
import { ConnectionTexts } from "@/lib/i18n/connection-texts";
import type { Locale } from "@/lib/i18n/locales";
import { SettingsTexts } from "@/lib/i18n/settings-texts";
import type { SettingsSetup } from "./support/settings/main";
import { launchChromium } from "./support/chromium";
import { serveComponentPage, type ComponentPage } from "./support/component-page";
import { installPageClock, type PageClock } from "./support/page-clock";
import { startFakeService, type FakeService } from "../support/fake-service";
import { transportModel, type TransportModel } from "../support/transport-model";

const shots = fileURLToPath(new URL("../../test-results/settings", import.meta.url));

let host: ComponentPage;
let browser: Browser;
let service: FakeService;

beforeAll(async () => {
  mkdirSync(shots, { recursive: true });
  [host, browser, service] = await Promise.all([
    serveComponentPage(fileURLToPath(new URL("./support/settings", import.meta.url)), { statics: fileURLToPath(new URL("../../public", import.meta.url)) }),
    launchChromium(),
    startFakeService(),
  ]);
});

afterAll(async () => {
  await browser?.close();
  await host?.close();
  await service?.stop();
});

export interface OpenOptions {
  locale?: Locale;
  width?: number;
  theme?: string;
  setup?: SettingsSetup;
  clock?: boolean;
  /** Runs on the context before the page loads (a transport relay, for one). */
  prepare?: (context: BrowserContext) => Promise<void>;
}

export interface Opened {
  context: BrowserContext;
  page: Page;
  problems: string[];
  clock: PageClock | null;
}

async function open(options: OpenOptions = {}): Promise<Opened> {
  const context = await browser.newContext({ viewport: { width: options.width ?? 1280, height: 900 }, reducedMotion: "reduce" });
  await context.route(/^(?!http:\/\/127\.0\.0\.1:)/, (route) => route.abort());
  await context.addInitScript(
    ({ locale, theme, setup }) => {
      localStorage.setItem("quorvelui-locale", locale);
      if (theme) localStorage.setItem("theme", theme);
      (window as unknown as { __settingsSetup: unknown }).__settingsSetup = setup;
    },
    { locale: options.locale ?? "en-US", theme: options.theme, setup: options.setup ?? { bridge: true } },
  );
  await options.prepare?.(context);
  const page = await context.newPage();
  const problems: string[] = [];
  page.on("console", (m) => {
    if (m.type() === "error" || m.type() === "warning") problems.push(m.text());
  });
  page.on("pageerror", (e) => problems.push(String(e)));
  const clock = options.clock ? await installPageClock(page) : null;
  await page.goto(host.origin + "/");
  await page.locator(".settings-page").waitFor();
  return { context, page, problems, clock };
}

const calls = (page: Page, name?: string) =>
  page.evaluate((n) => {
    const all = window.__settings.backend!.calls;
    return all.filter((c) => !n || (c.op ? `${c.command}:${c.op}` : c.command) === n).map((c) => c.args);
  }, name);
const hold = (page: Page, name: string) => page.evaluate((n) => window.__settings.backend!.hold(n), name);
const release = (page: Page, name: string) => page.evaluate((n) => window.__settings.backend!.release(n), name);
const failNext = (page: Page, name: string, text: string) => page.evaluate(([n, t]) => window.__settings.backend!.failNext(n, t), [name, text]);
const stored = (page: Page) => page.evaluate(() => JSON.parse(window.__settings.backend!.storedText));
const savedValues = async (page: Page) => (await calls(page, "core_action:save-settings")).map((a) => JSON.parse((a as { value: string }).value));

/** Puts the model core in a phase and tells the page, as the back end's status thread does. */
async function corePhase(page: Page, phase: string) {
  await page.evaluate((p) => {
    const core = window.__settings.backend!.core;
    core.state.phase = p;
    core.bridge.emit("core-state", core.snapshot());
  }, phase);
}

/** The form's own alert (the island row has one of its own). */
const formAlert = (page: Page) => page.locator(".settings-core-form, .settings-load-failed").getByRole("alert");

async function choose(page: Page, trigger: Locator, option: string) {
  await trigger.click();
  await page.getByRole("option", { name: option, exact: true }).click();
}

function formControls(page: Page, t: (typeof SettingsTexts)[Locale]) {
  const form = page.locator(".settings-core-form");
  return {
    form,
    stack: form.getByLabel(t.stack, { exact: true }),
    mtu: form.getByLabel(t.mtu, { exact: true }),
    ipv6: form.getByLabel(t.ipv6, { exact: true }),
    logLevel: form.getByLabel(t.logLevel, { exact: true }),
    timeout: form.getByLabel(t.timeout, { exact: true }),
    customDns: form.getByLabel(t.customDns, { exact: true }),
    save: form.getByRole("button", { name: t.save }),
  };
}

const storedWith2000 = {
  stack: "system",
  mtu: 1500,
  ipv6: false,
  allow_lan: true,
  log_level: "info",
  delay_timeout: 2000,
  experimental: { sniff: true },
  dns: {
    custom: false,
    mode: "fake-ip",
    nameserver: ["https://1.1.1.1/dns-query"],
    bootstrap: ["1.1.1.1"],
    proxy_nameserver: [],
    direct_nameserver: [],
  },
};

describe("core settings form in chromium", () => {
  it("locks every field while connected and unlocks after disconnecting, without a reload", async () => {
    const { context, page, problems } = await open();
    const t = SettingsTexts["en-US"];
    const c = formControls(page, t);
    await c.save.waitFor();
    await c.customDns.click();
    const fields = [c.stack, c.mtu, c.ipv6, c.logLevel, c.timeout, c.customDns, c.save, page.locator(".settings-core-form textarea").first()];
    for (const field of fields) expect(await field.isEnabled()).toBe(true);

    await corePhase(page, "connected");
    await expect.poll(() => c.save.isDisabled()).toBe(true);
    for (const field of fields) expect(await field.isDisabled()).toBe(true);
    for (const area of await page.locator(".settings-core-form textarea").all()) expect(await area.isDisabled()).toBe(true);

    await corePhase(page, "ready");
    await expect.poll(() => c.save.isEnabled()).toBe(true);
    for (const field of fields) expect(await field.isEnabled()).toBe(true);
    // Read once at mount only.
    expect(await calls(page, "core_action:settings")).toHaveLength(1);
    expect(problems).toEqual([]);
    await context.close();
  });

  it("refuses MTU 1279, 9001 and an empty field with the range text and sends nothing; 1280 and 9000 are sent", async () => {
    const { context, page } = await open();
    const t = SettingsTexts["en-US"];
    const c = formControls(page, t);
    await c.save.waitFor();
    for (const text of ["1279", "9001", ""]) {
      await c.mtu.fill(text);
      await c.save.click();
      await expect.poll(() => formAlert(page).textContent()).toBe(t.invalid);
      expect(await calls(page, "core_action:save-settings")).toEqual([]);
    }
    for (const text of ["1280", "9000"]) {
      await c.mtu.fill(text);
      await c.save.click();
      await page.getByRole("status").filter({ hasText: t.saved }).waitFor();
    }
    expect((await savedValues(page)).map((v) => v.mtu)).toEqual([1280, 9000]);
    expect((await stored(page)).mtu).toBe(9000);
    await context.close();
  });

  it("shows a stored 2000 ms time-out as it is and sends it, allow_lan and unknown fields back unchanged", async () => {
    const { context, page } = await open({ setup: { bridge: true, stored: storedWith2000 } });
    const t = SettingsTexts["en-US"];
    const c = formControls(page, t);
    await c.save.waitFor();
    expect(await c.timeout.textContent()).toBe("2000 ms");
    expect(await c.stack.textContent()).toBe("system");
    expect(await c.logLevel.textContent()).toBe("info");
    expect(await c.mtu.inputValue()).toBe("1500");
    expect(await c.ipv6.getAttribute("aria-checked")).toBe("false");

    await c.ipv6.click();
    await c.save.click();
    await page.getByRole("status").filter({ hasText: t.saved }).waitFor();
    expect(await savedValues(page)).toEqual([{ ...storedWith2000, ipv6: true }]);

    // The drop-down offers the three steps; choosing one replaces the stored value.
    await choose(page, c.timeout, "3000 ms");
    expect(await page.getByRole("status").filter({ hasText: t.saved }).count()).toBe(0);
    await c.save.click();
    await page.getByRole("status").filter({ hasText: t.saved }).waitFor();
    expect((await stored(page)).delay_timeout).toBe(3000);
    await context.close();
  });

  it("sends the custom DNS lists split and trimmed, and drops edited lists when custom DNS is off", async () => {
    const { context, page } = await open();
    const t = SettingsTexts["en-US"];
    const c = formControls(page, t);
    await c.save.waitFor();
    expect(await page.getByText(t.customDnsHint).count()).toBe(0);
    expect(await page.getByText(t.dnsManaged).count()).toBe(1);

    await c.customDns.click();
    await page.getByText(t.customDnsHint).waitFor();
    const lists = page.locator(".settings-core-form textarea");
    expect(await page.locator(".settings-dns-fields label").allTextContents()).toEqual([t.dnsMode, t.nameserver, t.bootstrap, t.proxyDns, t.directDns]);
    const nameservers = page.getByLabel(t.nameserver, { exact: true });
    expect(await nameservers.inputValue()).toBe("https://1.1.1.1/dns-query\nhttps://8.8.8.8/dns-query");
    for (const area of await lists.all()) {
      expect(await area.getAttribute("spellcheck")).toBe("false");
      expect(await area.getAttribute("rows")).toBe("3");
      expect(await area.evaluate((a) => getComputedStyle(a).resize)).toBe("vertical");
    }
    // Line ends of a pasted list: CR LF, a blank line, spaces around the entries.
    await nameservers.evaluate((a: HTMLTextAreaElement) => {
      const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
      set.call(a, "  1.1.1.1 \r\n\r\n  9.9.9.9\t\r\n");
      a.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await choose(page, page.getByLabel(t.dnsMode, { exact: true }), "Redir-host");
    await c.save.click();
    await page.getByRole("status").filter({ hasText: t.saved }).waitFor();
    let sent = (await savedValues(page))[0];
    expect(sent.dns).toMatchObject({ custom: true, mode: "redir-host", nameserver: ["1.1.1.1", "9.9.9.9"], bootstrap: ["1.1.1.1", "8.8.8.8"] });
    // The reply rebuilt the list texts.
    expect(await nameservers.inputValue()).toBe("1.1.1.1\n9.9.9.9");

    await page.getByLabel(t.bootstrap, { exact: true }).fill("8.8.4.4");
    await c.customDns.click();
    expect(await lists.count()).toBe(0);
    await c.save.click();
    await expect.poll(async () => (await savedValues(page)).length).toBe(2);
    sent = (await savedValues(page))[1];
    expect(sent.dns).toMatchObject({ custom: false, nameserver: ["1.1.1.1", "9.9.9.9"], bootstrap: ["1.1.1.1", "8.8.8.8"] });
    await context.close();
  });

  it.each<Locale>(["en-US", "zh-CN"])("shows the back end's refusals mapped and keeps the edits (%s)", async (locale) => {
    const { context, page } = await open({ locale });
    const t = SettingsTexts[locale];
    const conn = ConnectionTexts[locale];
    const c = formControls(page, t);
    await c.save.waitFor();
    await c.customDns.click();
    const bootstrap = page.getByLabel(t.bootstrap, { exact: true });
    await bootstrap.fill("1.1.1.1 8.8.8.8");
    await c.save.click();
    await expect.poll(() => formAlert(page).textContent()).toBe(conn.settingsInvalid);
    expect(await bootstrap.inputValue()).toBe("1.1.1.1 8.8.8.8");

    // Connected behind the page's back: the back end's own refusal.
    await page.evaluate(() => (window.__settings.backend!.core.state.phase = "connected"));
    await bootstrap.fill("1.1.1.1");
    await c.save.click();
    await expect.poll(() => formAlert(page).textContent()).toBe(conn.disconnectFirst);
    expect(await calls(page, "core_action:save-settings")).toHaveLength(2);
    await context.close();
  });

  it("shows five placeholder rows while loading, then a load failure with the retry link", async () => {
    const { context, page } = await open({ setup: { bridge: true, hold: ["core_action:settings"] } });
    const t = SettingsTexts["en-US"];
    const placeholder = page.getByRole("status", { name: t.loading });
    await placeholder.waitFor();
    expect(await placeholder.locator(".settings-placeholder-row").count()).toBe(5);
    await failNext(page, "core_action:settings", "Cannot read core settings: permission denied");
    await release(page, "core_action:settings");
    await expect.poll(() => formAlert(page).textContent()).toBe(ConnectionTexts["en-US"].operationFailed);
    expect(await page.locator(".settings-core-form").count()).toBe(0);

    await page.getByRole("button", { name: t.retry }).click();
    await release(page, "core_action:settings");
    await formControls(page, t).save.waitFor();
    expect(await formAlert(page).count()).toBe(0);
    await context.close();
  });

  it("says where network settings are found in a plain browser and asks nothing", async () => {
    const { context, page, problems } = await open({ setup: { bridge: false } });
    const t = SettingsTexts["en-US"];
    await page.locator(".settings-page").getByText(t.desktop).first().waitFor();
    expect(await page.locator(".settings-core-form").count()).toBe(0);
    expect(problems).toEqual([]);
    await context.close();
  });
});

describe("settings page screenshots", () => {
  it.each<[Locale, number, string]>([
    ["en-US", 1280, "light"],
    ["en-US", 375, "light"],
    ["ru", 375, "dark"],
    ["zh-CN", 1280, "dark"],
  ])("%s at %d px (%s) stays inside the window", async (locale, width, theme) => {
    await service.control("POST", "middleware/policy", { body: published });
    const { context, page, problems } = await open({ locale, width, theme, prepare: withTransport(transportModel()) });
    const t = SettingsTexts[locale];
    const c = formControls(page, t);
    await c.save.waitFor();
    await settled(page.locator(".api-proxy-panel"), "off");
    await page.getByRole("button", { name: ApiProxyTexts[locale].test }).click();
    await expect.poll(() => page.getByTestId("api-proxy-latency").textContent()).toMatch(/ms$/);
    await c.customDns.click();
    await c.mtu.fill("1279");
    await c.save.click();
    await formAlert(page).filter({ hasText: t.invalid }).waitFor();
    expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(width);
    await page.screenshot({ path: `${shots}/settings-${locale}-${width}-${theme}.png`, fullPage: true });
    expect(problems).toEqual([]);
    await context.close();
  });
});

const published = { enabled: true, node_input: "vless://00000000-0000-4000-8000-000000000000@127.0.0.1:9?type=tcp#api", revision: 3 };

/** Points the page at the fake service and relays its `api_transport` calls to the model. */
function withTransport(model: TransportModel) {
  return async (context: BrowserContext) => {
    await context.addInitScript((c) => {
      (window as unknown as Record<string, unknown>).__QUORVEL_CONFIG__ = c;
    }, { middlewareUrl: service.origin, mapToken: service.mapToken, crypto: service.crypto });
    await context.exposeFunction("__QUORVEL_TRANSPORT_RELAY__", (call: { op: string; args: unknown }) => model.relay(call));
  };
}

async function openPanel(options: { model?: TransportModel; locale?: Locale; clock?: boolean; dialog?: boolean; width?: number; theme?: string } = {}) {
  const model = options.model ?? transportModel();
  const opened = await open({
    locale: options.locale,
    clock: options.clock,
    width: options.width,
    theme: options.theme,
    setup: { bridge: true, dialog: options.dialog },
    prepare: withTransport(model),
  });
  const t = ApiProxyTexts[options.locale ?? "en-US"];
  const panel = opened.page.locator(".api-proxy-panel");
  const parts = {
    panel,
    pill: panel.locator(".api-proxy-pill"),
    toggle: panel.getByRole("switch", { name: t.title + " " + t.enable }),
    test: panel.getByRole("button", { name: t.test }),
    reload: panel.getByRole("button", { name: t.reload }),
    latency: panel.getByTestId("api-proxy-latency"),
    alert: panel.getByRole("alert"),
    hint: panel.locator(".settings-note").first(),
  };
  return { ...opened, model, t, ...parts };
}

const settled = (panel: Locator, state: string) => expect.poll(() => panel.getAttribute("data-state")).toBe(state);
const toastTexts = (page: Page) => page.locator("[data-sonner-toast]").allTextContents();

describe("API-proxy panel in chromium", () => {
  beforeAll(async () => {
    await service.control("POST", "reset");
  });

  it("loads the published proxy, tests it and switches it on", async () => {
    await service.control("POST", "middleware/policy", { body: published });
    const { context, page, model, t, panel, pill, toggle, test, latency, hint, problems } = await openPanel();
    await settled(panel, "off");
    // A focus event of the browser may add a poll after these.
    expect(model.ops().slice(0, 3)).toEqual(["status", "configure", "status"]);
    expect(await pill.textContent()).toBe(t.off);
    expect(await hint.textContent()).toBe(t.offHint);
    expect(await toggle.getAttribute("aria-checked")).toBe("false");
    expect(await toggle.getAttribute("aria-describedby")).toBe(await hint.getAttribute("id"));
    expect(await latency.textContent()).toBe(t.untested);

    await test.click();
    await expect.poll(() => latency.textContent()).toMatch(/^\d+ ms$/);
    // Testing never switches the proxy on.
    expect(await toggle.getAttribute("aria-checked")).toBe("false");

    model.hold("enable");
    await toggle.click();
    await expect.poll(() => pill.textContent()).toBe(t.saving);
    expect(await test.isDisabled()).toBe(true);
    await model.release("enable");
    await settled(panel, "active");
    expect(await pill.textContent()).toBe(t.active);
    expect(await pill.getAttribute("data-tone")).toBe("success");
    expect(await hint.textContent()).toBe(t.activeHint);
    // Same revision: the measured latency stays.
    expect(await latency.textContent()).toMatch(/^\d+ ms$/);
    expect(model.ops().slice(-2)).toEqual(["enable", "status"]);
    expect(problems).toEqual([]);
    await context.close();
  });

  it.each([-1, 1.5, "12"])("takes a test reply with latency %j as a failed test", async (value) => {
    await service.control("POST", "middleware/policy", { body: published });
    const { context, model, t, panel, test, latency, alert } = await openPanel();
    await settled(panel, "off");
    model.nextLatency = value;
    await test.click();
    await expect.poll(() => alert.textContent()).toBe(t.testFailed);
    expect(await latency.textContent()).toBe("—");
    await context.close();
  });

  it("shows the changed-policy text when the revision changes during a test", async () => {
    await service.control("POST", "middleware/policy", { body: published });
    const { context, model, t, panel, test, latency, alert } = await openPanel();
    await settled(panel, "off");
    model.hold("test");
    await test.click();
    await expect.poll(() => latency.textContent()).toBe(t.testing);
    await expect.poll(() => model.waiting("test")).toBe(1);
    await service.control("POST", "middleware/policy", { body: { ...published, revision: 4 } });
    await model.refresh();
    await model.release("test");
    await expect.poll(() => alert.textContent()).toBe(t.policyChanged);
    expect(await latency.textContent()).toBe("—");
    await context.close();
  });

  it("drops a running reload when the user switches off, and shows the switch's result", async () => {
    await service.control("POST", "middleware/policy", { body: published });
    const model = transportModel();
    model.enabled = true;
    const { context, page, t, panel, toggle, reload, pill } = await openPanel({ model });
    await settled(panel, "active");
    model.hold("configure");
    await reload.click();
    await expect.poll(() => model.waiting("configure")).toBe(1);
    expect(await reload.isDisabled()).toBe(true);
    expect(await toggle.isEnabled()).toBe(true);
    await toggle.click();
    await settled(panel, "off");
    expect(await pill.textContent()).toBe(t.off);
    await model.release("configure");
    // The reload's own end (its status, its notification) never shows.
    // load: status, configure, status; disable: enable, status; then the reload's own final status.
    await expect.poll(() => model.ops().filter((op) => op === "status").length).toBe(4);
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(await toastTexts(page)).toEqual([]);
    expect(await panel.getAttribute("data-state")).toBe("off");
    expect(await reload.isEnabled()).toBe(true);
    await context.close();
  });

  it("notifies a reload, and keeps quiet with the amber note when it ends on the saved policy", async () => {
    await service.control("POST", "middleware/policy", { body: published });
    const { context, page, t, panel, reload } = await openPanel();
    await settled(panel, "off");
    await reload.click();
    await expect.poll(() => toastTexts(page)).toEqual([t.reloaded]);

    await service.control("POST", "fail", { path: "/_proxy/app-transport", status: 503, times: 1 });
    await reload.click();
    await panel.locator(".settings-amber").filter({ hasText: t.cached }).waitFor();
    expect(await toastTexts(page)).toEqual([t.reloaded]);
    expect(await panel.getAttribute("data-state")).toBe("off");
    await service.control("DELETE", "fail");
    await context.close();
  });

  it("says the choice holds for this session when switching off cannot be saved", async () => {
    await service.control("POST", "middleware/policy", { body: published });
    const model = transportModel();
    model.enabled = true;
    const { context, t, panel, toggle, alert } = await openPanel({ model });
    await settled(panel, "active");
    model.failNext("enable", "API_PROXY_SAVE_FAILED");
    await toggle.click();
    await expect.poll(() => alert.textContent()).toBe(t.sessionOff);
    expect(await panel.getAttribute("data-state")).toBe("off");
    await context.close();
  });

  it("shows a service without a proxy as not available, with reload as the way on", async () => {
    await service.control("POST", "middleware/policy", { body: { enabled: false, revision: 7 } });
    const { context, t, panel, toggle, test, reload, hint } = await openPanel();
    await settled(panel, "unavailable");
    expect(await hint.textContent()).toBe(t.unavailableHint);
    expect(await toggle.isDisabled()).toBe(true);
    expect(await test.count()).toBe(0);
    expect(await reload.isEnabled()).toBe(true);
    await context.close();
  });

  it("shows a local service as a direct connection without test controls", async () => {
    await service.control("POST", "middleware/policy", { body: published });
    const model = transportModel();
    model.bypassLoopback = true;
    const { context, t, panel, pill, toggle, test, hint } = await openPanel({ model, locale: "zh-CN" });
    await settled(panel, "direct");
    expect(await pill.textContent()).toBe(ApiProxyTexts["zh-CN"].direct);
    expect(await pill.getAttribute("data-tone")).toBe("info");
    expect(await hint.textContent()).toBe(t.localBypass);
    expect(await test.count()).toBe(0);
    expect(await toggle.isDisabled()).toBe(true);
    await context.close();
  });

  it("polls every 5 s on the page clock, and not while the document is hidden", async () => {
    await service.control("POST", "middleware/policy", { body: published });
    const { context, page, model, clock, panel } = await openPanel({ clock: true });
    await settled(panel, "off");
    const statuses = () => model.ops().filter((op) => op === "status").length;
    const atLoad = statuses();
    await clock!.advance(5_000);
    await expect.poll(statuses).toBe(atLoad + 1);
    await clock!.advance(5_000);
    await expect.poll(statuses).toBe(atLoad + 2);

    await page.evaluate(() => {
      Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
      Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
      document.dispatchEvent(new Event("visibilitychange"));
    });
    await clock!.ticks(5_000, 4);
    expect(statuses()).toBe(atLoad + 2);

    await page.evaluate(() => {
      Object.defineProperty(document, "hidden", { configurable: true, get: () => false });
      Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "visible" });
      document.dispatchEvent(new Event("visibilitychange"));
    });
    await expect.poll(statuses).toBe(atLoad + 3);
    await context.close();
  });

  it("opens in a dialog from the round button and reports a switch to the page", async () => {
    await service.control("POST", "middleware/policy", { body: published });
    const { context, page, model, t, toggle, panel } = await openPanel({ dialog: true });
    expect(await panel.count()).toBe(0);
    expect(model.ops()).toEqual([]);
    const button = page.getByRole("button", { name: t.title });
    expect(await button.getAttribute("title")).toBe(t.title);
    await button.click();
    const dialog = page.getByRole("dialog", { name: t.title });
    await dialog.getByText(t.hint).waitFor();
    await settled(panel, "off");
    await toggle.click();
    await settled(panel, "active");
    expect(await page.evaluate(() => window.__settings.changes)).toBe(1);
    await dialog.getByRole("button", { name: "Close" }).click();
    await expect.poll(() => panel.count()).toBe(0);
    await context.close();
  });
});

/** Every command the page sent through the bridge, the settings model's and the connection model's alike. */
const commands = (page: Page) =>
  page.evaluate(() => {
    const backend = window.__settings.backend!;
    return [...backend.calls.map((c) => (c.op ? `${c.command}:${c.op}` : c.command)), ...backend.core.bridge.calls.map((c) => (c.command === "core_action" ? `core_action:${String(c.args.op)}` : c.command))];
  });

describe("settings page rows in chromium", () => {
  it("shows appearance, the mode text, the form text and the about block in a plain browser", async () => {
    const { context, page, problems } = await open({ setup: { bridge: false } });
    const t = SettingsTexts["en-US"];
    const c = ConnectionTexts["en-US"];
    await page.getByRole("heading", { name: t.appearance }).waitFor();
    expect(await page.locator("h2").allTextContents()).toEqual([t.appearance, t.network, "TUN / " + t.diagnostics, t.about]);
    expect(await page.getByRole("radio", { name: c.simple }).count()).toBe(1);
    expect(await page.getByRole("radio", { name: t.dark }).count()).toBe(1);
    expect(await page.getByLabel(t.language, { exact: true }).count()).toBe(1);
    expect(await page.getByText(t.desktop, { exact: true }).count()).toBe(2);
    expect(await page.getByText(t.speedIsland, { exact: true }).count()).toBe(0);
    expect(await page.getByText(ApiProxyTexts["en-US"].title).count()).toBe(0);
    const about = page.locator("section", { has: page.getByRole("heading", { name: t.about }) });
    expect(await about.locator(".settings-about-value").allTextContents()).toEqual(["v2.1.2", "Mihomo v1.19.34 · GPL-3.0", "—"]);
    expect(problems).toEqual([]);
    await context.close();
  });

  it("reads the island with {enabled: null}, and an event that arrives meanwhile wins over the pending read", async () => {
    const { context, page } = await open({ setup: { bridge: true, island: false, hold: ["speed_island_enabled"] } });
    const t = SettingsTexts["en-US"];
    const island = page.getByLabel(t.speedIsland, { exact: true });
    await island.waitFor();
    await expect.poll(() => calls(page, "speed_island_enabled")).toEqual([{ enabled: null }]);
    expect(await island.isDisabled()).toBe(true);
    expect(await island.getAttribute("aria-checked")).toBe("false");

    // The island window was opened from the tray while the read was on its way.
    await page.evaluate(() => window.__settings.backend!.core.bridge.emit("speed-island-visibility", true));
    await expect.poll(() => island.getAttribute("aria-checked")).toBe("true");
    expect(await island.isEnabled()).toBe(true);
    await release(page, "speed_island_enabled");
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(await island.getAttribute("aria-checked")).toBe("true");

    // Switching sends the new value; closing the island from its own button turns the switch off.
    await page.evaluate(() => window.__settings.backend!.hold("speed_island_enabled"));
    await island.click();
    await expect.poll(() => calls(page, "speed_island_enabled")).toEqual([{ enabled: null }, { enabled: false }]);
    expect(await island.isDisabled()).toBe(true);
    await release(page, "speed_island_enabled");
    await expect.poll(() => island.getAttribute("aria-checked")).toBe("false");
    await page.evaluate(() => window.__settings.backend!.core.bridge.emit("speed-island-visibility", true));
    await expect.poll(() => island.getAttribute("aria-checked")).toBe("true");
    await page.evaluate(() => window.__settings.backend!.core.bridge.emit("speed-island-visibility", false));
    await expect.poll(() => island.getAttribute("aria-checked")).toBe("false");
    await context.close();
  });

  it.each<Locale>(["en-US", "ko"])("shows the island as unavailable, as the back end answers, with the error under the row (%s)", async (locale) => {
    const { context, page } = await open({ locale });
    const t = SettingsTexts[locale];
    const row = page.locator(".settings-island");
    await expect.poll(() => row.getByRole("alert").textContent()).toBe(ConnectionTexts[locale].operationFailed);
    expect(await row.getByRole("switch").isDisabled()).toBe(true);
    expect(await row.getByText(t.speedIslandHint).count()).toBe(1);

    // Windows never asks for the other platforms' rows.
    const sent = await commands(page);
    for (const name of ["login_startup", "core_action:service-status", "core_action:install-service", "core_action:uninstall-service"]) expect(sent).not.toContain(name);
    await context.close();
  });

  it("keeps a failed switch where it was and says why under the row", async () => {
    const { context, page } = await open({ setup: { bridge: true, island: false } });
    const t = SettingsTexts["en-US"];
    const island = page.getByLabel(t.speedIsland, { exact: true });
    await expect.poll(() => island.isEnabled()).toBe(true);
    await failNext(page, "speed_island_enabled", "Tray state unavailable");
    await island.click();
    await expect.poll(() => page.locator(".settings-island").getByRole("alert").textContent()).toBe(ConnectionTexts["en-US"].operationFailed);
    expect(await island.getAttribute("aria-checked")).toBe("false");
    await context.close();
  });

  it("stores the layout, the theme and the language at once", async () => {
    const { context, page } = await open();
    const c = ConnectionTexts["en-US"];
    const t = SettingsTexts["en-US"];
    await page.getByRole("radio", { name: c.advanced }).click();
    const prefs = () => page.evaluate(() => JSON.parse(localStorage.getItem("quorvel-connection-preferences") ?? "null"));
    await expect.poll(async () => (await prefs())?.state.layout).toBe("advanced");
    await page.getByRole("radio", { name: t.dark }).click();
    await expect.poll(() => page.evaluate(() => [localStorage.getItem("theme"), document.documentElement.className])).toEqual(["dark", "dark"]);

    await choose(page, page.getByLabel(t.language, { exact: true }), "日本語ja");
    await page.getByRole("heading", { name: SettingsTexts.ja.appearance }).waitFor();
    expect(await page.evaluate(() => [document.documentElement.lang, localStorage.getItem("quorvelui-locale")])).toEqual(["ja", "ja"]);
    await expect.poll(() => page.evaluate(() => window.__settings.backend!.core.bridge.calls.filter((c) => c.command === "set_tray_locale").map((c) => c.args.locale))).toContain("ja");
    await context.close();
  });

  it("reads a stored layout when it mounts, anything but advanced as simple", async () => {
    for (const [stored, shown] of [["advanced", ConnectionTexts["en-US"].advanced], ["detailed", ConnectionTexts["en-US"].simple]] as const) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
      await context.addInitScript((layout) => {
        localStorage.setItem("quorvel-connection-preferences", JSON.stringify({ state: { layout, tunEnabled: false, systemProxyEnabled: true }, version: 0 }));
        (window as unknown as { __settingsSetup: unknown }).__settingsSetup = { bridge: false };
      }, stored);
      const page = await context.newPage();
      await page.goto(host.origin + "/");
      const chosen = page.getByRole("radio", { name: shown });
      await expect.poll(() => chosen.getAttribute("aria-checked")).toBe("true");
      await context.close();
    }
  });

  it("offers the languages as a three-column radio group in a 700 px window", async () => {
    const { context, page } = await open({ width: 700, setup: { bridge: false } });
    const group = page.getByRole("radiogroup", { name: SettingsTexts["en-US"].language });
    await group.waitFor();
    expect(await group.getAttribute("class")).toContain("kit-radio-list--cols-3");
    expect(await group.getByRole("radio").allTextContents()).toEqual(["Englishen-US", "简体中文zh-CN", "繁體中文zh-TW", "日本語ja", "한국어ko", "Русскийru"]);
    await group.getByRole("radio", { name: /Русский/ }).click();
    await page.getByRole("heading", { name: SettingsTexts.ru.appearance }).waitFor();
    await context.close();
  });

  it.each<[Locale, number, string]>([
    ["en-US", 1280, "light"],
    ["en-US", 375, "light"],
    ["ru", 375, "dark"],
    ["ja", 1280, "dark"],
  ])("whole page in %s at %d px (%s) stays inside the window", async (locale, width, theme) => {
    await service.control("POST", "middleware/policy", { body: published });
    const { context, page, problems } = await open({ locale, width, theme, setup: { bridge: true, island: true }, prepare: withTransport(transportModel()) });
    await settled(page.locator(".api-proxy-panel"), "off");
    await formControls(page, SettingsTexts[locale]).save.waitFor();
    expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(width);
    await page.screenshot({ path: `${shots}/page-${locale}-${width}-${theme}.png`, fullPage: true });
    expect(problems).toEqual([]);
    await context.close();
  });
});
