import { fileURLToPath } from "node:url";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AppTexts } from "@/lib/i18n/app-texts";
import { ConnectionTexts } from "@/lib/i18n/connection-texts";
import { EntranceTexts } from "@/lib/i18n/entrance-texts";
import { supportedLocales, type Locale } from "@/lib/i18n/locales";
import { GuestCheckoutTexts } from "@/lib/i18n/guest-checkout-texts";
import { routes } from "@/lib/routes";
import { LocalKeys } from "@/lib/stored-keys";
import { installFakeBridge } from "../support/fake-bridge";
import { startFakeService, type FakeService } from "../support/fake-service";
import { contentType, resolveAsset, startExportServer, type ExportServer } from "./export-server";
import { launchChromium, useFakeService } from "./support/chromium";

const exportRoot = fileURLToPath(new URL("../../out", import.meta.url));

let server: ExportServer;
let browser: Browser;
let service: FakeService;

beforeAll(async () => {
  server = await startExportServer(exportRoot);
  service = await startFakeService();
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
  await service?.stop();
});

interface Opened {
  context: BrowserContext;
  page: Page;
  problems: string[];
}

/** A fresh profile; `init` runs in every document before the page's scripts. */
async function open(init?: {
  locale?: Locale;
  theme?: string;
  bridge?: boolean;
  colorScheme?: "dark" | "light";
  reducedMotion?: boolean;
}): Promise<Opened> {
  const context = await browser.newContext({
    locale: "en-US",
    colorScheme: init?.colorScheme ?? "light",
    reducedMotion: init?.reducedMotion ? "reduce" : "no-preference",
  });
  // Nothing leaves the machine: only the export server and the fake service answer.
  await context.route(/^(?!http:\/\/127\.0\.0\.1:)/, (route) => route.abort());
  await useFakeService(context, service);
  const store = ([key, value]: [string, string]) => localStorage.setItem(key, value);
  if (init?.locale) await context.addInitScript(store, [LocalKeys.locale, init.locale] as [string, string]);
  if (init?.theme) await context.addInitScript(store, [LocalKeys.theme, init.theme] as [string, string]);
  if (init?.bridge) await context.addInitScript(`(${installFakeBridge.toString()})(window);`);
  const page = await context.newPage();
  const problems: string[] = [];
  page.on("console", (m) => {
    if (m.type() === "error") problems.push(m.text());
  });
  page.on("pageerror", (e) => problems.push(String(e)));
  return { context, page, problems };
}

/** Waits until the root layout has started (the locale provider sets the language). */
async function started(page: Page, locale: Locale = "en-US") {
  await page.waitForFunction((l) => document.documentElement.lang === l, locale);
}

describe("embedded protocol rules of the test server", () => {
  const table = new Set(["/index.html", "/login/index.html", "/login/index.txt", "/404.html", "/flag/1x1/tr.svg", "/dashboard/index.html"]);
  it.each([
    ["/", "/index.html"],
    ["", "/index.html"],
    ["/dashboard/", "/dashboard/index.html"],
    ["/login", "/login/index.html"],
    ["/login%2Findex.txt", "/login/index.txt"],
    ["/404", "/404.html"],
    ["/dashboard/unknown/", "/index.html"],
  ])("%j resolves to %s", (path, key) => {
    expect(resolveAsset(table, path)).toBe(key);
  });

  it("takes content types from signatures, except for SVG", () => {
    expect(contentType("/dashboard/nodes/", Buffer.from("<!DOCTYPE html><html>"))).toBe("text/html");
    expect(contentType("/login/index.txt", Buffer.from("1:I[...]"))).toBe("text/plain");
    expect(contentType("/flag/1x1/tr.svg", Buffer.from("<!DOCTYPE html>"))).toBe("image/svg+xml");
    expect(contentType("/x.woff2", Buffer.from("wOF2"))).toBe("text/html");
  });
});

describe("static export in chromium", () => {
  // Two loads of every route: on a shared, loaded machine this takes well beyond the time limit of one page's test.
  it("loads every route, with and without the final slash, without a console error", async () => {
    const { context, page, problems } = await open();
    const en = EntranceTexts["en-US"];
    // The signed-out pages have their own content; so have the dashboard's
    // connection pages, the plans page and the order page (a signed-out home
    // page goes to the sign-in page); every other route still shows its entrance.
    const built: Partial<Record<string, string>> = {
      [routes.landing]: AppTexts["en-US"].auth.welcome.title,
      [routes.login]: AppTexts["en-US"].auth.login.title,
      [routes.signUp]: AppTexts["en-US"].auth["sign-up"].title,
      [routes.forgotPassword]: AppTexts["en-US"].auth.forgotPassword.title,
      [routes.verify]: AppTexts["en-US"].common.verify.title,
      [routes.guestCheckout]: GuestCheckoutTexts["en-US"].checkoutTitle,
    };
    const ownPage: Partial<Record<string, string>> = { [routes.nodes]: "nodes-page", [routes.connections]: "connections-page", [routes.settings]: "settings-page", [routes.plan]: "plans-page", [routes.order]: "order-page", [routes.usage]: "usage-page", [routes.tickets]: "tickets-page", [routes.profile]: "profile-page", [routes.profileOrders]: "history-page", [routes.more]: "more-page", [routes.checkins]: "checkins-page", [routes.store]: "store-page" };
    for (const path of Object.values(routes)) {
      for (const variant of path === "/" ? ["/"] : [path, path.slice(0, -1)]) {
        await page.goto(server.origin + variant);
        await started(page);
        if (path === routes.dashboard) {
          await page.waitForURL("**/login/");
          continue;
        }
        const title = built[path];
        const own = ownPage[path];
        if (own) await page.getByTestId(own).waitFor();
        else if (title) await expect.poll(() => page.locator("h1").first().textContent()).toBe(title);
        else await expect.poll(() => page.getByTestId("page-pending").textContent()).toBe(en.pending);
      }
    }
    await page.goto(server.origin + "/404.html");
    expect(await page.title()).toBe("404: This page could not be found.");
    await expect.poll(() => page.locator("h2").textContent()).toBe("This page could not be found.");
    expect(problems).toEqual([]);
    await context.close();
  }, 120_000);

  it("keeps the root layout across client-side navigation", async () => {
    const { context, page, problems } = await open({ locale: "ko" });
    await page.goto(server.origin + "/dashboard/profile/");
    await started(page, "ko");
    await page.getByTestId("side-bar").getByRole("link", { name: AppTexts.ko.dashboard.plans.title }).click();
    await page.waitForURL("**/dashboard/plan/");
    await expect.poll(() => page.getByTestId("page-title").textContent()).toBe(AppTexts.ko.dashboard.plans.title);
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("ko");
    expect(problems).toEqual([]);
    await context.close();
  });

  it("switches every text of the page when the user picks each locale", async () => {
    // The opened list plays its entrance, and a click waits until its items
    // stop moving; what this case checks is the texts, so motion is reduced.
    const { context, page, problems } = await open({ reducedMotion: true });
    await page.goto(server.origin + "/login/");
    await started(page);
    for (const locale of supportedLocales) {
      await page.getByRole("button", { name: /^(Language|语言|語言|言語|언어|Язык)$/ }).click();
      await page.locator(`[role=menuitemradio][data-locale="${locale}"]`).click();
      await expect.poll(() => page.locator("h1").textContent()).toBe(AppTexts[locale].auth.login.title);
      expect(await page.getByTestId("auth-submit").textContent()).toBe(AppTexts[locale].auth.login.submit);
      expect(await page.getByPlaceholder(AppTexts[locale].auth.login.passwordPlaceholder).count()).toBe(1);
      expect(await page.evaluate((key) => [document.documentElement.lang, localStorage.getItem(key)], LocalKeys.locale)).toEqual([locale, locale]);
      expect(await page.getByRole("button", { name: AppTexts[locale].common.localeLabel }).count()).toBe(1);
    }
    await page.reload();
    await started(page, "ru");
    expect(await page.locator("h1").textContent()).toBe(AppTexts.ru.auth.login.title);
    expect(problems).toEqual([]);
    await context.close();
  });

  it.each([
    ["dark", "light"],
    ["system", "dark"],
  ] as const)("paints the dark theme for a stored %j with a %s system", async (stored, colorScheme) => {
    const { context, page, problems } = await open({ theme: stored, colorScheme });
    await page.goto(server.origin + "/dashboard/");
    await started(page);
    const look = await page.evaluate(() => ({
      cls: document.documentElement.className,
      scheme: document.documentElement.style.colorScheme,
      bg: getComputedStyle(document.body).backgroundColor,
      fg: getComputedStyle(document.body).color,
    }));
    expect(look).toEqual({ cls: "dark", scheme: "dark", bg: "rgb(10, 10, 10)", fg: "rgb(250, 250, 250)" });
    expect(problems).toEqual([]);
    await context.close();
  });

  it("stays light without a stored theme, even on a dark system", async () => {
    const { context, page } = await open({ colorScheme: "dark" });
    await page.goto(server.origin + "/");
    await started(page);
    expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe("rgb(255, 255, 255)");
    await context.close();
  });

  it.each(supportedLocales)("shows a back-end code as its %s text and tells the tray the locale", async (locale) => {
    const { context, page, problems } = await open({ locale, bridge: true });
    await page.goto(server.origin + "/dashboard/");
    await started(page, locale);
    await page.waitForFunction(() => [...(window as any).__QUORVEL_FAKE__.listeners.values()].some((l: any) => l.event === "core-tray-error"));
    await page.evaluate(() => (window as any).__QUORVEL_FAKE__.emit("core-tray-error", "QUORVEL:windowsTunAdmin"));
    const toast = page.locator("[data-sonner-toast]");
    await expect.poll(() => toast.first().textContent()).toBe(ConnectionTexts[locale].windowsTunAdmin);
    const tray = await page.evaluate(() =>
      (window as any).__QUORVEL_FAKE__.calls.filter((c: any) => c.command === "set_tray_locale").map((c: any) => c.args.locale),
    );
    expect(tray.at(-1)).toBe(locale);
    expect(await page.getByRole("region", { name: ConnectionTexts[locale].notifications }).count()).toBe(1);
    expect(problems).toEqual([]);
    await context.close();
  });

  it("sends nothing to the back end from a plain browser", async () => {
    const { context, page } = await open();
    await page.goto(server.origin + "/dashboard/");
    await started(page);
    expect(await page.evaluate(() => "__QUORVEL_BRIDGE__" in window)).toBe(false);
    await context.close();
  });
});
