import { chromium, type Browser, type BrowserContext } from "playwright-core";
import type { FakeService } from "../../support/fake-service";
import { transportRelay, type RelayState } from "../../support/transport-relay";

/** Debian's chromium, kept off the network. */
export function launchChromium(): Promise<Browser> {
  const args = ["--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  return chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium", headless: true, args });
}

/**
 * Points every page of the context at the fake service (through
 * `__QUORVEL_CONFIG__`) and gives the fake bridge, when a page has one, a
 * relay of the back end's service transport to it.
 */
export async function useFakeService(context: BrowserContext, fake: FakeService): Promise<RelayState> {
  const config = { middlewareUrl: fake.origin, mapToken: fake.mapToken, crypto: fake.crypto };
  await context.addInitScript((c) => {
    (window as unknown as Record<string, unknown>).__QUORVEL_CONFIG__ = c;
  }, config);
  const { state, relay } = transportRelay();
  await context.exposeFunction("__QUORVEL_TRANSPORT_RELAY__", relay);
  return state;
}
