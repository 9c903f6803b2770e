import type { Browser, BrowserContext, Page } from "playwright-core";
import { expect } from "vitest";
import { LocalKeys } from "@/lib/stored-keys";
import type { FakeService } from "../../support/fake-service";
import { pageCoreScript } from "../../support/page-core";
import { useFakeService } from "./chromium";
import { installPageClock, type PageClock } from "./page-clock";

export type Family = "xboard" | "ppanel";

export interface SignedInPage {
  context: BrowserContext;
  page: Page;
  clock: PageClock;
  /** Uncaught page errors. */
  problems: string[];
  /** The session value as the page stores it (`auth_data`). */
  auth: string;
}

/**
 * A page of the fake's demo account, signed in to the given family, at the
 * given width, in English. `beforePage` runs once the session exists and
 * before the page opens (to seed what the page loads first). `storedEmail` is
 * the address a sign-in leaves in local storage (none by default).
 */
export async function openSignedIn(
  browser: Browser,
  service: FakeService,
  family: Family,
  width: number,
  beforePage?: (auth: string) => Promise<void>,
  { motion = "reduce", storedEmail = null }: { motion?: "reduce" | "no-preference"; storedEmail?: string | null } = {},
): Promise<SignedInPage> {
  await service.control("POST", "panel/family", { family });
  const session = await service.control("POST", "panel/session", {});
  const auth: string = family === "ppanel" ? session.token : session.auth_data;
  await beforePage?.(auth);
  const context = await browser.newContext({ viewport: { width, height: 820 }, locale: "en-US", reducedMotion: motion });
  await context.route(/^(?!http:\/\/127\.0\.0\.1:)/, (route) => route.abort());
  await useFakeService(context, service);
  const values: [string, string][] = [
    [LocalKeys.locale, "en-US"],
    [LocalKeys.authData, auth],
    [LocalKeys.token, session.token],
    [LocalKeys.authStorage, JSON.stringify({ state: { isAuthenticated: true }, version: 0 })],
  ];
  // As a sign-in leaves it; PPanel's profile knows the address only from here.
  if (storedEmail !== null) values.push([LocalKeys.authEmail, storedEmail]);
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
  return { context, page, clock, problems, auth };
}

/** Advances the page clock in small steps until the test holds (and fails the test when it never does). */
export async function waitFor(clock: PageClock, test: () => Promise<boolean>, steps = 80, everyMs = 100): Promise<void> {
  for (let i = 0; i < steps; i++) {
    if (await test()) return;
    await clock.advance(everyMs);
  }
  expect(await test()).toBe(true);
}
