import { mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { ErrorTextMapper } from "@/lib/error-text-mapper";
import { AppTexts } from "@/lib/i18n/app-texts";
import { WebsiteSignInTexts } from "@/lib/i18n/website-sign-in-texts";
import { LocalKeys } from "@/lib/stored-keys";
import { ApiProxyTexts } from "@/lib/i18n/api-proxy-texts";
import { installFakeBridge } from "../support/fake-bridge";
import { startFakeService, type FakeService } from "../support/fake-service";
import { useAgent, userAgents } from "../support/user-agents";
import { startExportServer, type ExportServer } from "./export-server";
import { launchChromium, useFakeService } from "./support/chromium";

const exportRoot = fileURLToPath(new URL("../../out", import.meta.url));
const shots = fileURLToPath(new URL("../../test-results/auth/", import.meta.url));

const en = AppTexts["en-US"].auth;
const code = WebsiteSignInTexts["en-US"];
const demo = { email: "demo@quorvel.test", password: "quorvel-demo" };

let server: ExportServer;
let browser: Browser;
let service: FakeService;

beforeAll(async () => {
  [server, service, browser] = await Promise.all([startExportServer(exportRoot), startFakeService(), launchChromium()]);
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
  problems: string[];
  popups: string[];
}

/** A fresh profile against the fake service; `wide` gives the brand visual its half. */
async function open(family: Family, { wide = false, stored = {} as Record<string, string> } = {}): Promise<Opened> {
  await service.control("POST", "panel/family", { family });
  const context = await browser.newContext({ locale: "en-US", viewport: wide ? { width: 1280, height: 800 } : { width: 375, height: 812 }, reducedMotion: "reduce" });
  await context.route(/^(?!http:\/\/127\.0\.0\.1:)/, (route) => route.abort());
  await useFakeService(context, service);
  if (Object.keys(stored).length) {
    await context.addInitScript((entries) => {
      if (sessionStorage.getItem("__seeded")) return;
      sessionStorage.setItem("__seeded", "1");
      for (const [k, v] of entries) localStorage.setItem(k, v);
    }, Object.entries(stored));
  }
  const page = await context.newPage();
  const problems: string[] = [];
  const popups: string[] = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  context.on("page", (p) => popups.push(p.url()));
  context.on("request", (r) => {
    if (r.url().startsWith("https://")) popups.push(r.url());
  });
  return { context, page, problems, popups };
}

/** Takes the page's timers: the clock stands until the test moves it. */
async function standClock(page: Page) {
  await page.clock.install();
}

async function pause(page: Page) {
  // On a loaded machine the clock may run past a moment chosen just before;
  // then a new one is chosen.
  for (let attempt = 1; ; attempt++) {
    try {
      await page.clock.pauseAt(await page.evaluate(() => Date.now() + 500));
      return;
    } catch (error) {
      if (attempt >= 5 || !String(error).includes("fast-forward to the past")) throw error;
    }
  }
}

async function advance(page: Page, ms: number) {
  await page.clock.runFor(ms);
  // A timer may have sent the page on; there is nothing to settle then.
  await page.evaluate(() => new Promise<void>((resolve) => queueMicrotask(resolve))).catch(() => undefined);
}

const errorLine = (page: Page) => page.getByTestId("auth-error");
const authData = (page: Page) => page.evaluate((k) => localStorage.getItem(k), LocalKeys.authData);
const panelCalls = async (path: string) => (await service.journal()).filter((e) => e.panelPath === path);

async function fill(page: Page, placeholder: string, value: string) {
  await page.getByPlaceholder(placeholder, { exact: true }).fill(value);
}

describe.each(["xboard", "ppanel"] as const)("%s family", (family) => {
  it("signs in by e-mail after the celebration and lands on the dashboard", async () => {
    const { context, page, problems } = await open(family, { wide: true });
    await standClock(page);
    await page.goto(server.origin + "/login/");
    await fill(page, en.login.emailPlaceholder, "  " + demo.email + " ");
    await fill(page, en.login.passwordPlaceholder, demo.password);
    await pause(page);
    await page.getByTestId("auth-submit").click();
    await expect.poll(() => page.getByTestId("auth-submit").textContent()).toBe(en.ui.loginSuccess);
    // The visual does not report the end of its celebration here: one second
    // counts as its end, and one more second later the page goes on.
    await advance(page, 1900);
    expect(page.url()).toBe(server.origin + "/login/");
    await advance(page, 100);
    await page.waitForURL(server.origin + "/dashboard/");
    const stored = await authData(page);
    expect(stored).toMatch(family === "ppanel" ? /^[0-9a-f]{32}$/ : /^Bearer [0-9a-f]{32}$/);
    expect(await page.evaluate((k) => localStorage.getItem(k), LocalKeys.authEmail)).toBe(demo.email);
    const [login] = await panelCalls(family === "ppanel" ? "/v1/auth/login" : "/passport/auth/login");
    expect(login.plainBody).toBe(family === "ppanel" ? JSON.stringify({ email: demo.email, password: demo.password }) : `email=${encodeURIComponent(demo.email)}&password=${demo.password}`);
    expect(problems).toEqual([]);
    await context.close();
  });

  it("shows a wrong password's mapped text and unlocks the form", async () => {
    const { context, page } = await open(family);
    await page.goto(server.origin + "/login/");
    await fill(page, en.login.emailPlaceholder, demo.email);
    await fill(page, en.login.passwordPlaceholder, "wrong ");
    await page.getByTestId("auth-submit").click();
    const raw = family === "ppanel" ? "Incorrect email or password" : "HTTP 400: Incorrect email or password";
    await expect.poll(() => errorLine(page).textContent()).toBe(ErrorTextMapper(new Error(raw), "en-US"));
    expect(await page.getByTestId("auth-submit").isEnabled()).toBe(true);
    expect(await authData(page)).toBe(null);
    // Passwords go as typed, blanks included.
    const [login] = await panelCalls(family === "ppanel" ? "/v1/auth/login" : "/passport/auth/login");
    expect(login.plainBody).toContain(family === "ppanel" ? '"password":"wrong "' : "password=wrong+");
    await context.close();
  });

  it("signs up with a required e-mail code and a forced invite", async () => {
    await service.control("POST", "panel/site", { emailVerify: true, inviteForce: true });
    const { context, page } = await open(family);
    await page.goto(server.origin + "/sign-up/");
    await page.getByPlaceholder(en["sign-up"].emailCodePlaceholder).waitFor();
    expect(await page.getByText(en.ui.inviteRequired).count()).toBe(1);
    const email = `new-${family}@quorvel.test`;
    await fill(page, en["sign-up"].emailPlaceholder, email);
    await fill(page, en["sign-up"].passwordPlaceholder, "secret-1");
    await fill(page, en["sign-up"].confirmPasswordPlaceholder, "secret-2");
    await page.getByTestId("auth-submit").click();
    await expect.poll(() => errorLine(page).textContent()).toBe(en["sign-up"].errorPasswordMismatch);
    await fill(page, en["sign-up"].confirmPasswordPlaceholder, "secret-1");
    await page.getByTestId("auth-submit").click();
    await expect.poll(() => errorLine(page).textContent()).toBe(en.ui.emailCodeRequired);
    await page.getByTestId("send-code").click();
    await expect.poll(() => page.locator("[data-sonner-toast]").filter({ hasText: en["sign-up"].codeSent }).count()).toBe(1);
    const sent = (await service.control("GET", "panel/codes"))["mail:" + email];
    await fill(page, en["sign-up"].emailCodePlaceholder, ` ${sent} `);
    await page.getByTestId("auth-submit").click();
    await expect.poll(() => errorLine(page).textContent()).toBe(en.ui.inviteRequiredError);
    expect(await panelCalls(family === "ppanel" ? "/v1/auth/register" : "/passport/auth/register")).toEqual([]);
    await page.getByLabel(en.ui.inviteRequired).fill(" FRIEND ");
    await page.getByTestId("auth-submit").click();
    // Narrow: no celebration, straight on.
    await page.waitForURL(server.origin + "/dashboard/");
    const [register] = await panelCalls(family === "ppanel" ? "/v1/auth/register" : "/passport/auth/register");
    expect(register.plainBody).toBe(
      family === "ppanel"
        ? JSON.stringify({ email, password: "secret-1", code: sent, invite: "FRIEND" })
        : `email=${encodeURIComponent(email)}&password=secret-1&email_code=${sent}&invite_code=FRIEND`,
    );
    expect(await authData(page)).not.toBe(null);
    await context.close();
  });

  it("sends the invite code of the address, locked, also when the invite is optional", async () => {
    const { context, page } = await open(family);
    await page.goto(server.origin + "/sign-up/?code=%20ABC%20");
    const invite = page.getByLabel(en.ui.inviteOptional);
    await expect.poll(() => invite.inputValue()).toBe("ABC");
    expect(await invite.getAttribute("readonly")).not.toBe(null);
    await fill(page, en["sign-up"].emailPlaceholder, `invited-${family}@quorvel.test`);
    await fill(page, en["sign-up"].passwordPlaceholder, "pw");
    await fill(page, en["sign-up"].confirmPasswordPlaceholder, "pw");
    await page.getByTestId("auth-submit").click();
    await page.waitForURL(server.origin + "/dashboard/");
    const [register] = await panelCalls(family === "ppanel" ? "/v1/auth/register" : "/passport/auth/register");
    expect(register.plainBody).toContain(family === "ppanel" ? '"invite":"ABC"' : "invite_code=ABC");
    await context.close();
  });

  it("resets the password with the mailed code and returns to the login", async () => {
    const { context, page } = await open(family);
    await page.goto(server.origin + "/forgot-password/");
    await fill(page, en.forgotPassword.emailPlaceholder, demo.email);
    await page.getByTestId("send-code").click();
    await expect.poll(async () => (await service.control("GET", "panel/codes"))["mail:" + demo.email]).toMatch(/^\d{6}$/);
    const sent = (await service.control("GET", "panel/codes"))["mail:" + demo.email];
    await fill(page, en.forgotPassword.emailCodePlaceholder, sent);
    await fill(page, en.forgotPassword.passwordPlaceholder, "renewed");
    await fill(page, en.forgotPassword.confirmPasswordPlaceholder, "renewe");
    await page.getByTestId("auth-submit").click();
    await expect.poll(() => errorLine(page).textContent()).toBe(en.forgotPassword.errorPasswordMismatch);
    await fill(page, en.forgotPassword.confirmPasswordPlaceholder, "renewed");
    await page.getByTestId("auth-submit").click();
    await page.waitForURL(server.origin + "/login/");
    expect(await authData(page)).toBe(null);
    const [reset] = await panelCalls(family === "ppanel" ? "/v1/auth/reset" : "/passport/auth/forget");
    expect(reset.plainBody).toBe(
      family === "ppanel" ? JSON.stringify({ email: demo.email, password: "renewed", code: sent }) : `email=${encodeURIComponent(demo.email)}&password=renewed&email_code=${sent}`,
    );
    // The new password signs in.
    await fill(page, en.login.emailPlaceholder, demo.email);
    await fill(page, en.login.passwordPlaceholder, "renewed");
    await page.getByTestId("auth-submit").click();
    await page.waitForURL(server.origin + "/dashboard/");
    await context.close();
  });

  it("sends a signed-in user from the sign-in pages to the return target without a request", async () => {
    const id = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    const { context, page } = await open(family, { stored: { [LocalKeys.authData]: "Bearer x" } });
    await page.goto(server.origin + "/login/?commerce_order=" + id);
    await page.waitForURL(server.origin + "/dashboard/order/?source=commerce&id=" + id.toLowerCase());
    await page.goto(server.origin + "/forgot-password/");
    await page.waitForURL(server.origin + "/dashboard/");
    expect(await panelCalls(family === "ppanel" ? "/v1/common/site/config" : "/guest/comm/config")).toEqual([]);
    await context.close();
  });
});

describe("telephone", () => {
  it("signs in by telephone at PPanel, from the whitelisted countries only", async () => {
    await service.control("POST", "panel/site", { phoneWhitelist: ["852", "jp"] });
    await service.control("POST", "panel/account", { telephone: "90123456", area: "852", password: "tel-pw" });
    const { context, page } = await open("ppanel");
    await page.goto(server.origin + "/login/");
    await page.getByRole("tab", { name: en.ui.phoneTab }).click();
    await page.getByTestId("country-menu").click();
    const offered = await page.locator("[role=menuitemradio]").evaluateAll((items) => items.map((i) => i.getAttribute("data-country")));
    expect(offered).toEqual(["hk", "jp"]);
    await page.locator('[role=menuitemradio][data-country="hk"]').click();
    await page.getByTestId("auth-submit").click();
    await expect.poll(() => errorLine(page).textContent()).toBe(en.ui.phoneRequired);
    await fill(page, en.ui.phonePlaceholder, "9012-3456x");
    expect(await page.getByPlaceholder(en.ui.phonePlaceholder).inputValue()).toBe("9012-3456");
    await fill(page, en.login.passwordPlaceholder, "tel-pw");
    await page.getByTestId("auth-submit").click();
    await page.waitForURL(server.origin + "/dashboard/");
    const [login] = await panelCalls("/v1/auth/login/telephone");
    expect(JSON.parse(login.plainBody)).toEqual({ telephone: "90123456", telephone_area_code: "852", password: "tel-pw" });
    expect(await page.evaluate((k) => localStorage.getItem(k), LocalKeys.authEmail)).toBe("90123456");
    await context.close();
  });

  it("signs up by telephone at PPanel with the SMS code", async () => {
    const { context, page } = await open("ppanel");
    await page.goto(server.origin + "/sign-up/");
    await page.getByRole("tab", { name: en.ui.phoneTab }).click();
    expect(await page.getByTestId("send-code").isDisabled()).toBe(true);
    await fill(page, en.ui.phonePlaceholder, "138 0013 8000");
    await page.getByTestId("send-code").click();
    await expect.poll(async () => (await service.control("GET", "panel/codes"))["tel:86-13800138000"]).toMatch(/^\d{6}$/);
    const sms = (await service.control("GET", "panel/codes"))["tel:86-13800138000"];
    await fill(page, en["sign-up"].passwordPlaceholder, "pw");
    await fill(page, en["sign-up"].confirmPasswordPlaceholder, "pw");
    await page.getByTestId("auth-submit").click();
    await expect.poll(() => errorLine(page).textContent()).toBe(en.ui.smsCodeRequired);
    await fill(page, en.ui.smsCodePlaceholder, sms);
    await page.getByTestId("auth-submit").click();
    await page.waitForURL(server.origin + "/dashboard/");
    const [sent] = await panelCalls("/v1/common/send_sms_code");
    expect(JSON.parse(sent.plainBody)).toEqual({ telephone: "13800138000", telephone_area_code: "86", type: 2 });
    const [register] = await panelCalls("/v1/auth/register/telephone");
    expect(JSON.parse(register.plainBody)).toEqual({ telephone: "13800138000", telephone_area_code: "86", password: "pw", code: sms });
    await context.close();
  });

  it("is refused by the Xboard family without a request", async () => {
    const config = { data: { is_email_verify: 0, is_invite_force: 0, email_whitelist_suffix: 0, phone_enable: true, phone_whitelist: [] } };
    await service.control("POST", "panel/seed", { replies: { "GET /guest/comm/config": { body: config } } });
    const { context, page } = await open("xboard");
    await page.goto(server.origin + "/login/");
    await page.getByRole("tab", { name: en.ui.phoneTab }).click();
    await fill(page, en.ui.phonePlaceholder, "13800138000");
    await fill(page, en.login.passwordPlaceholder, "pw");
    await page.getByTestId("auth-submit").click();
    await expect.poll(() => errorLine(page).textContent()).toBe("This panel does not support telephone authentication");
    const sent = (await service.journal()).filter((e) => e.panelPath && e.panelPath !== "/guest/comm/config");
    expect(sent).toEqual([]);
    await context.close();
  });
});

describe("sign-in by code", () => {
  const tickets = () => service.control("GET", "app-login/tickets");

  async function startRun(expiresIn?: number) {
    if (expiresIn) await service.control("POST", "app-login/settings", { expiresIn });
    const opened = await open("xboard");
    await standClock(opened.page);
    await opened.page.goto(server.origin + "/");
    await opened.page.getByTestId("website-sign-in").waitFor();
    await pause(opened.page);
    await opened.page.getByTestId("website-sign-in").click();
    await opened.page.getByTestId("code-card").waitFor();
    return opened;
  }

  const toast = (page: Page, text: string) => page.locator("[data-sonner-toast]").filter({ hasText: text });
  // The toaster draws a new toast on a timer of its own, which the standing clock holds.
  const shown = (page: Page, text: string) =>
    expect
      .poll(async () => {
        await advance(page, 16);
        return toast(page, text).count();
      })
      .toBe(1);

  it("shows the code, opens the authorisation page, polls 2.5 s after each poll and signs in when approved", async () => {
    const { context, page, popups } = await startRun();
    const [ticket] = await tickets();
    expect(await page.getByTestId("sign-in-code").textContent()).toBe(ticket.code.slice(0, 3) + " " + ticket.code.slice(3));
    await expect.poll(() => popups.some((u) => u === `https://127.0.0.1:8443/app-authorize/?id=${ticket.id}`)).toBe(true);
    await advance(page, 2499);
    expect((await tickets())[0].polls).toBe(0);
    await advance(page, 1);
    await expect.poll(async () => (await tickets())[0].polls).toBe(1);
    await advance(page, 2499);
    expect((await tickets())[0].polls).toBe(1);
    await advance(page, 1);
    await expect.poll(async () => (await tickets())[0].polls).toBe(2);
    const approval = await service.control("POST", "app-login/approve", {});
    await advance(page, 2500);
    await page.waitForURL(server.origin + "/dashboard/");
    expect(await authData(page)).toBe(approval.auth_data);
    expect(await page.evaluate((k) => localStorage.getItem(k), LocalKeys.token)).toBe("");
    expect(JSON.parse((await page.evaluate((k) => localStorage.getItem(k), LocalKeys.authStorage))!)).toEqual({ state: { isAuthenticated: true }, version: 0 });
    expect((await tickets())[0].cancels).toBe(0);
    await context.close();
  });

  it("cancel sends exactly one cancel poll and shows nothing", async () => {
    const { context, page } = await startRun();
    await page.getByRole("button", { name: code.cancel }).click();
    await page.getByTestId("website-sign-in").waitFor();
    await advance(page, 10_000);
    await expect.poll(async () => (await tickets())[0].cancels).toBe(1);
    expect((await tickets())[0].polls).toBe(0);
    expect(await page.locator("[data-sonner-toast]").count()).toBe(0);
    await context.close();
  });

  it("an expired ticket ends at the first poll past its time, with one cancel poll", async () => {
    const { context, page } = await startRun(5);
    await advance(page, 2500);
    await expect.poll(async () => (await tickets())[0].polls).toBe(1);
    await advance(page, 2500);
    await shown(page, code.expired);
    await page.getByTestId("website-sign-in").waitFor();
    await expect.poll(async () => (await tickets())[0].cancels).toBe(1);
    expect((await tickets())[0].polls).toBe(1);
    await context.close();
  });

  it("a declined request says so without a cancel poll", async () => {
    const { context, page } = await startRun();
    await service.control("POST", "app-login/deny", {});
    await advance(page, 2500);
    await shown(page, code.declined);
    await advance(page, 10_000);
    expect((await tickets())[0].cancels).toBe(0);
    await context.close();
  });

  it("three failed polls in a row give up", async () => {
    const { context, page } = await startRun();
    await service.control("POST", "fail", { path: "/_proxy/app-login/poll", status: 502, times: 3 });
    for (let i = 1; i <= 2; i++) {
      await advance(page, 2500);
      await expect.poll(async () => (await service.journal()).filter((e) => e.path === "/_proxy/app-login/poll").length).toBe(i);
    }
    expect(await toast(page, code.unavailable).count()).toBe(0);
    await advance(page, 2500);
    await shown(page, code.unavailable);
    await page.getByTestId("website-sign-in").waitFor();
    // The three failures and then the one cancel poll.
    await expect.poll(async () => (await tickets())[0].cancels).toBe(1);
    await context.close();
  });

  it("a signed-in user who opens the landing page goes on to the dashboard", async () => {
    const { context, page } = await open("xboard", { stored: { [LocalKeys.authData]: "Bearer x" } });
    await page.goto(server.origin + "/");
    await page.waitForURL(server.origin + "/dashboard/");
    expect(JSON.parse((await page.evaluate((k) => localStorage.getItem(k), LocalKeys.authStorage))!).state.isAuthenticated).toBe(true);
    await context.close();
  });
});

describe("captcha", () => {
  it("a site configuration GET answered NEED_CAPTCHA goes to the check, which solves the real challenge and returns", async () => {
    await service.control("POST", "middleware/captcha", { required: true });
    const { context, page, problems } = await open("ppanel");
    const solver: string[] = [];
    page.on("response", (r) => {
      if (r.url().endsWith(".wasm")) solver.push(r.url() + " " + r.headers()["content-type"]);
    });
    await page.goto(server.origin + "/sign-up/?code=Z9");
    await page.waitForURL(server.origin + "/verify?redirect=" + encodeURIComponent("/sign-up/?code=Z9"));
    await page.locator("cap-widget").waitFor();
    await expect.poll(() => page.getByTestId("verify").getAttribute("data-state")).toBe("widget");
    expect(await page.locator(".verify-text").textContent()).toBe(AppTexts["en-US"].common.verify.description.replace("{hours}", "24"));
    expect(await page.locator("cap-widget").getAttribute("data-cap-i18n-initial-state")).toBe(AppTexts["en-US"].common.verify.button);
    await page.locator("cap-widget").click();
    await page.waitForURL(server.origin + "/sign-up/?code=Z9", { timeout: 20_000 });
    const token = await page.evaluate((k) => localStorage.getItem(k), LocalKeys.capToken);
    expect(token).toBeTruthy();
    await page.getByLabel(en.ui.inviteOptional).waitFor();
    const configs = await panelCalls("/v1/common/site/config");
    expect(configs.at(-1).headers["x-cap-token"]).toBe(token);
    // The solver came from the export, under its own type, not from the internet.
    expect(solver).toEqual([server.origin + "/cap/cap_wasm_bg.wasm application/wasm"]);
    expect(problems).toEqual([]);
    await context.close();
  });

  it("a JSON sign-in answered NEED_CAPTCHA shows the error and stays", async () => {
    const { context, page } = await open("ppanel");
    await page.goto(server.origin + "/login/");
    await fill(page, en.login.emailPlaceholder, demo.email);
    await fill(page, en.login.passwordPlaceholder, demo.password);
    // The site configuration is in (its telephone setting shows the tabs) before the service asks for a captcha.
    await page.getByRole("tab", { name: en.ui.phoneTab }).waitFor();
    await service.control("POST", "middleware/captcha", { required: true });
    await page.getByTestId("auth-submit").click();
    await expect.poll(() => errorLine(page).textContent()).toContain("NEED_CAPTCHA");
    await page.waitForTimeout(300);
    expect(new URL(page.url()).pathname).toBe("/login/");
    await context.close();
  });

  it("settings that turn the check off return at once without the widget", async () => {
    await service.control("POST", "captcha/settings", { enabled: false });
    const { context, page } = await open("xboard");
    await page.goto(server.origin + "/verify/?redirect=%2Fforgot-password%2F");
    await page.waitForURL(server.origin + "/forgot-password/");
    await context.close();
  });

  it("settings with a non-boolean switch fail", async () => {
    await service.control("POST", "captcha/settings", { enabled: "yes" });
    const { context, page } = await open("xboard");
    await page.goto(server.origin + "/verify/");
    await expect.poll(() => page.getByTestId("verify").getAttribute("data-state")).toBe("failed");
    expect(await page.locator(".verify-failed").textContent()).toBe(AppTexts["en-US"].common.verify.failed);
    expect(await page.evaluate(() => ["CAP_CUSTOM_FETCH" in window, document.querySelectorAll("cap-widget").length])).toEqual([false, 0]);
    await context.close();
  });
});

describe("screenshots", () => {
  const pages = [
    ["landing", "/"],
    ["login", "/login/"],
    ["sign-up", "/sign-up/"],
    ["forgot-password", "/forgot-password/"],
    ["verify", "/verify/"],
  ] as const;

  it.each([375, 1280])("draws the signed-out pages at %i px", async (width) => {
    mkdirSync(shots, { recursive: true });
    await service.control("POST", "panel/site", { emailVerify: true, inviteForce: true });
    const { context, page, problems } = await open("ppanel", { wide: width > 375 });
    for (const [name, path] of pages) {
      await page.goto(server.origin + path);
      await page.locator("h1").first().waitFor();
      await page.waitForTimeout(600);
      await page.screenshot({ path: `${shots}${name}-${width}.png`, fullPage: true });
      // Nothing sticks out sideways.
      expect(await page.evaluate(() => document.documentElement.scrollWidth), name).toBeLessThanOrEqual(width);
    }
    // The brand's two other visuals, and a scheme of its own.
    if (width > 375) {
      for (const visual of ["flickering-grid", "interactive-grid"]) {
        await service.control("POST", "middleware/config", { theme: { brand_name: "Quorvel Loopback Demo", primary_color: "#2563eb", auth: { visual } } });
        await page.goto(server.origin + "/login/");
        await expect.poll(() => page.locator(".auth-visual").getAttribute("data-visual")).toBe(visual);
        await page.waitForTimeout(400);
        await page.screenshot({ path: `${shots}login-${visual}-${width}.png` });
      }
      await page.evaluate((k) => localStorage.setItem(k, "dark"), LocalKeys.theme);
      await page.goto(server.origin + "/sign-up/");
      await page.locator("h1").first().waitFor();
      await page.waitForTimeout(400);
      await page.screenshot({ path: `${shots}sign-up-dark-${width}.png` });
      await page.evaluate((k) => localStorage.removeItem(k), LocalKeys.theme);
    }
    await page.goto(server.origin + "/");
    await page.getByTestId("website-sign-in").click();
    await page.getByTestId("code-card").waitFor();
    await page.screenshot({ path: `${shots}landing-code-${width}.png`, fullPage: true });
    expect(problems).toEqual([]);
    await context.close();
  });
});

describe("the built-in API proxy control", () => {
  // The sign-in and sign-up pages carry it in their top right corner, and only
  // where the page's calls go through the back end; the reset page does not.
  it.each([
    ["/login/", "desktop", true],
    ["/sign-up/", "desktop", true],
    ["/forgot-password/", "desktop", false],
    ["/login/", "browser", false],
  ] as const)("%s on the %s road shows it: %s", async (path, road, shown) => {
    const { context, page, problems } = await open("xboard", { wide: true });
    if (road === "desktop") {
      await context.addInitScript(`(${installFakeBridge.toString()})(window);`);
      await context.addInitScript(`(${useAgent.toString()})(${JSON.stringify(userAgents.windows)});`);
    }
    await page.goto(server.origin + path);
    await page.getByTestId("auth-submit").or(page.locator("form button[type=submit]")).first().waitFor();
    const control = page.locator(".auth-corner").getByRole("button", { name: ApiProxyTexts["en-US"].title, exact: true });
    await expect.poll(() => control.count()).toBe(shown ? 1 : 0);
    if (shown) {
      await control.click();
      await expect.poll(() => page.getByRole("dialog").count()).toBe(1);
    }
    expect(problems).toEqual([]);
    await context.close();
  });
});
