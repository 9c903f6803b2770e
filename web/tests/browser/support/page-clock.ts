import type { Page } from "playwright-core";

/**
 * Drives a page's timers from the test instead of the wall clock, so that a
 * page polling every few seconds (1.5, 2.5, 3, 5, 7, 8, 10 or 60 s) is tested
 * without waiting: install before the page loads, then advance.
 */
export interface PageClock {
  /** Runs every timer due in the next `ms` milliseconds, in order, as if that time had passed. */
  advance(ms: number): Promise<void>;
  /** Advances in `steps` steps of `everyMs`, letting the page's promises settle after each. */
  ticks(everyMs: number, steps: number): Promise<void>;
}

export async function installPageClock(page: Page, start: number | Date = new Date("2026-01-15T09:00:00Z")): Promise<PageClock> {
  await page.clock.install({ time: start });
  const settle = () => page.evaluate(() => new Promise<void>((resolve) => queueMicrotask(resolve)));
  return {
    async advance(ms) {
      await page.clock.runFor(ms);
      await settle();
    },
    async ticks(everyMs, steps) {
      for (let i = 0; i < steps; i++) {
        await page.clock.runFor(everyMs);
        await settle();
      }
    },
  };
}
