import { describe, expect, it } from "vitest";
import {
  calendarKeyTarget,
  canCheckIn,
  claimOutcome,
  formatMib,
  formatNextEligible,
  monthFigures,
  monthGrid,
  nextLoadDelay,
  noonUtc,
  parseDay,
  rewardText,
  rowAmounts,
  shiftMonth,
  showsUsageNote,
  statusLine,
  stripMonths,
  weekOf,
  weekStrip,
  type CheckinClaim,
  type CheckinStatus,
} from "@/lib/commerce/checkins";
import { CheckinTexts } from "@/lib/i18n/checkin-texts";

const en = CheckinTexts["en-US"];
const MIB = 1_048_576;
// Intl puts a no-break space in some locales; compare with plain blanks.
const plain = (text: string) => text.replace(/[\u00a0\u202f]/g, " ");

const status = (over: Partial<CheckinStatus> = {}): CheckinStatus => ({
  visible: true,
  business_day: "2025-03-02",
  timezone: "Asia/Shanghai",
  eligible: true,
  mode: "fixed",
  min_reward_bytes: 100 * MIB,
  max_reward_bytes: 100 * MIB,
  next_eligible_at: "2025-03-02T16:00:00Z",
  ...over,
});
const claim = (over: Partial<CheckinClaim> = {}): CheckinClaim => ({
  id: "c1",
  business_day: "2025-03-02",
  status: "granted",
  claimed_at: "2025-03-02T01:00:00Z",
  reward_bytes: 100 * MIB,
  granted_bytes: 100 * MIB,
  ...over,
});

describe("the week strip", () => {
  it.each([
    // business day, Monday … Sunday, months read for the strip
    ["2025-03-02", "2025-02-24", "2025-03-02", ["2025-02", "2025-03"]], // a Sunday across a month change
    ["2025-03-03", "2025-03-03", "2025-03-09", []], // a Monday reads nothing
    ["2025-03-01", "2025-02-24", "2025-03-02", ["2025-02"]], // yesterday is still February
    ["2025-03-04", "2025-03-03", "2025-03-09", ["2025-03"]], // one month, read once
    ["2025-01-02", "2024-12-30", "2025-01-05", ["2024-12", "2025-01"]], // across a year
    ["2025-01-01", "2024-12-30", "2025-01-05", ["2024-12"]],
    ["2024-02-29", "2024-02-26", "2024-03-03", ["2024-02"]], // leap day
    ["0001-01-03", "0001-01-01", "0001-01-07", ["0001-01"]], // year 1 began on a Monday
  ])("%s: week %s to %s, months %j", (day, monday, sunday, months) => {
    const week = weekOf(day);
    expect(week).toHaveLength(7);
    expect([week[0], week[6]]).toEqual([monday, sunday]);
    expect(stripMonths(day)).toEqual(months);
  });

  it("checks the claim's day and earlier listed days, never a later one, and marks today", () => {
    const strip = weekStrip("2025-03-05", "2025-03-05", ["2025-03-03", "2025-03-06", "2025-02-28"]);
    expect(strip.map((d) => [d.day.slice(8), d.checked, d.state])).toEqual([
      ["03", true, "past"],
      ["04", false, "past"],
      ["05", true, "today"],
      ["06", false, "future"],
      ["07", false, "future"],
      ["08", false, "future"],
      ["09", false, "future"],
    ]);
  });

  it("draws every day as its UTC date, whatever the computer's zone", () => {
    const weekday = new Intl.DateTimeFormat("en-US", { weekday: "short", timeZone: "UTC" });
    const zones = ["Pacific/Kiritimati", "Pacific/Pago_Pago", "UTC"];
    for (const zone of zones) {
      // The offset of the zone must not matter: the Date is noon UTC.
      const local = new Intl.DateTimeFormat("en-US", { timeZone: zone, day: "numeric" }).format(noonUtc("2025-03-02"));
      expect(Math.abs(Number(local) - 2)).toBeLessThanOrEqual(1);
    }
    expect(weekOf("2025-03-02").map((d) => weekday.format(noonUtc(d)))).toEqual(["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]);
    expect(noonUtc("0001-01-01").toISOString()).toBe("0001-01-01T12:00:00.000Z");
  });
});

describe("reward sizes and texts", () => {
  it.each([
    [104_857_600, "en-US", "100 MiB"],
    [1.5 * MIB, "en-US", "1.5 MiB"],
    [1_294_336, "en-US", "1.23 MiB"], // 1.234375 has at most two decimals
    [1024 * MIB, "de-DE", "1.024 MiB"],
    [1.5 * MIB, "ru", "1,5 MiB"],
    [0, "en-US", "0 MiB"],
  ])("%s bytes in %s is %s", (bytes, locale, text) => {
    expect(plain(formatMib(bytes, locale))).toBe(text);
  });

  it.each([
    ["fixed", 104_857_600, 104_857_600, "Today’s check-in reward is 100 MiB", true, true],
    ["random", 10 * MIB, 50 * MIB, "Today’s check-in offers a random reward of 10 MiB – 50 MiB", true, true],
    ["fixed", 0, 50 * MIB, "Check-in data could not be loaded", false, false],
    ["random", 50 * MIB, 10 * MIB, "Check-in data could not be loaded", false, false],
    ["fixed", undefined, undefined, "Check-in data could not be loaded", false, false],
    ["record_only", 0, 0, "This check-in records your attendance without a reward", true, false],
  ])("%s offer %s..%s: %s", (mode, min, max, text, button, note) => {
    const s = status({ mode, min_reward_bytes: min, max_reward_bytes: max });
    expect(statusLine(s, en, "en-US")).toEqual({ text, pill: false });
    expect(canCheckIn(s, "en-US")).toBe(button);
    expect(showsUsageNote(s, "en-US")).toBe(note);
  });

  it("uses an en dash between blanks for a range", () => {
    expect(rewardText({ min_reward_bytes: 10 * MIB, max_reward_bytes: 50 * MIB }, "en-US")).toBe("10 MiB \u2013 50 MiB");
  });

  it.each([
    ["subscription_ineligible", "An eligible active subscription is required for today’s check-in"],
    ["account_unavailable", "Your account is currently unavailable for check-in"],
    ["banned", "Your account is not eligible for today’s check-in"],
    [undefined, "Your account is not eligible for today’s check-in"],
  ])("not eligible (%s): %s, no button, no note", (reason, text) => {
    const s = status({ eligible: false, ineligible_reason: reason });
    expect(statusLine(s, en, "en-US").text).toBe(text);
    expect(canCheckIn(s, "en-US")).toBe(false);
    expect(showsUsageNote(s, "en-US")).toBe(false);
  });

  it.each([
    // claim status, line, pill, after the pill, usage note, toast
    ["recorded", "Checked in", true, undefined, false, ["success", "Checked in · This check-in records your attendance without a reward"]],
    ["pending", "Checked in · reward in progress", false, undefined, true, ["info", "Checked in · reward in progress"]],
    ["granted", "Reward delivered", true, "100 MiB", true, ["success", "Reward delivered · 100 MiB"]],
    ["needs_review", "Reward needs review", false, undefined, true, ["warning", "Reward needs review"]],
  ])("a %s claim", (state, text, pill, extra, note, [kind, toast]) => {
    const s = status({ claim: claim({ status: state }) });
    const line = statusLine(s, en, "en-US");
    expect([line.text, line.pill, line.extra]).toEqual([text, pill, extra]);
    expect(canCheckIn(s, "en-US")).toBe(false);
    expect(showsUsageNote(s, "en-US")).toBe(note);
    expect(claimOutcome(claim({ status: state }), en, "en-US")).toEqual({ kind, text: toast });
  });

  it("a claim without a reward, or under record_only, has no usage note", () => {
    expect(showsUsageNote(status({ claim: claim({ status: "pending", reward_bytes: 0 }) }), "en-US")).toBe(false);
    expect(showsUsageNote(status({ mode: "record_only", claim: claim({ status: "granted" }) }), "en-US")).toBe(false);
  });

  it("the next check-in in the service's zone, not the computer's", () => {
    // 16:30 UTC on 2 March is already 3 March in Shanghai.
    expect(plain(formatNextEligible("2025-03-02T16:30:00Z", "Asia/Shanghai", "en-US")!)).toBe("Mar 3, 2025, 12:30 AM");
    expect(plain(formatNextEligible("2025-03-02T16:30:00Z", "America/Los_Angeles", "en-US")!)).toBe("Mar 2, 2025, 8:30 AM");
    expect(formatNextEligible("soon", "UTC", "en-US")).toBeNull();
    expect(plain(formatNextEligible("2025-03-02T16:30:00Z", "Not/AZone", "en-US")!)).toBe("Mar 2, 2025, 4:30 PM");
  });
});

describe("following the status", () => {
  const now = Date.parse("2025-03-02T12:00:00Z");
  const at = (ms: number) => new Date(now + ms).toISOString();
  it.each([
    ["a pending claim, whatever the next time", status({ claim: claim({ status: "pending" }), next_eligible_at: at(30_000) }), 8_000],
    ["a pending claim with a far next time", status({ claim: claim({ status: "pending" }), next_eligible_at: at(5 * 86_400_000) }), 8_000],
    ["granted, next in 30 s", status({ claim: claim(), next_eligible_at: at(30_000) }), 31_000],
    ["an offer, next just under two days", status({ next_eligible_at: at(172_799_999) }), 172_800_999],
    ["next exactly two days ahead", status({ next_eligible_at: at(172_800_000) }), null],
    ["next already past", status({ claim: claim(), next_eligible_at: at(-1) }), null],
    ["no next time", status({ next_eligible_at: undefined }), null],
    ["an unreadable next time", status({ next_eligible_at: "tomorrow" }), null],
    ["no status", null, null],
  ])("%s", (_name, s, delay) => {
    expect(nextLoadDelay(s, now)).toBe(delay);
  });
});

describe("the calendar", () => {
  it.each([
    // from, key, shift, last enabled day, to
    ["2025-03-12", "ArrowLeft", false, "2025-03-20", "2025-03-11"],
    ["2025-03-12", "ArrowRight", false, "2025-03-20", "2025-03-13"],
    ["2025-03-12", "ArrowUp", false, "2025-03-20", "2025-03-05"],
    ["2025-03-12", "ArrowDown", false, "2025-03-20", "2025-03-19"],
    ["2025-03-12", "Home", false, "2025-03-20", "2025-03-10"],
    ["2025-03-12", "End", false, "2025-03-20", "2025-03-16"],
    ["2025-03-18", "End", false, "2025-03-20", "2025-03-20"], // Sunday is disabled
    ["2025-03-12", "PageUp", false, "2025-03-20", "2025-02-12"],
    ["2025-03-31", "PageUp", false, "2025-04-20", "2025-02-28"], // kept inside February
    ["2025-03-12", "PageUp", true, "2025-03-20", "2024-03-12"],
    ["2024-02-29", "PageUp", true, "2025-03-20", "2023-02-28"],
    ["2025-02-12", "PageDown", false, "2025-03-20", "2025-03-12"],
    ["2025-03-12", "PageDown", false, "2025-03-20", "2025-03-20"], // April is beyond the business day
    ["2024-03-12", "PageDown", true, "2025-03-20", "2025-03-12"],
    ["2025-03-20", "ArrowRight", false, "2025-03-20", "2025-03-20"],
    ["2025-01-01", "ArrowUp", false, "2025-03-20", "2024-12-25"], // across a year
    ["0001-01-01", "ArrowLeft", false, "2025-03-20", "0001-01-01"],
    ["0001-01-15", "PageUp", true, "2025-03-20", "0001-01-01"],
    ["2025-03-12", "a", false, "2025-03-20", null],
    ["2025-03-12", "Enter", false, "2025-03-20", null],
  ])("%s %s (shift %s, last %s) → %s", (from, key, shift, last, to) => {
    expect(calendarKeyTarget(from, key, shift, last)).toBe(to);
  });

  it.each([
    ["2025-03", "2025-02-24", "2025-04-06"],
    ["2024-09", "2024-08-26", "2024-10-06"], // starts on a Sunday: six weeks still hold it
    ["0001-01", "0001-01-01", "0001-02-11"],
  ])("%s is drawn from %s to %s", (month, first, last) => {
    const grid = monthGrid(month);
    expect([grid.length, grid[0], grid[41]]).toEqual([42, first, last]);
  });

  it("moves months within the years the calendar allows", () => {
    expect(shiftMonth("2025-12", 1)).toBe("2026-01");
    expect(shiftMonth("2025-01", -1)).toBe("2024-12");
    expect(shiftMonth("0001-01", -1)).toBeNull();
    expect(shiftMonth("0001-02", -1)).toBe("0001-01");
  });

  it("reads only real dates", () => {
    expect(parseDay("2025-02-29")).toBeNull();
    expect(parseDay("2024-02-29")).toEqual({ year: 2024, month: 2, day: 29 });
    expect(parseDay("2025-3-2")).toBeNull();
    expect(parseDay("0000-01-01")).toBeNull();
  });
});

describe("the month's figures and rows", () => {
  it("counts distinct days of the shown month and adds up what was delivered", () => {
    const claims = [
      claim({ id: "a", business_day: "2025-03-01", granted_bytes: 10 * MIB }),
      claim({ id: "b", business_day: "2025-03-01", source: "web", granted_bytes: 5 * MIB }),
      claim({ id: "c", business_day: "2025-03-02", status: "pending", granted_bytes: 0 }),
      claim({ id: "d", business_day: "2025-02-28", granted_bytes: 99 * MIB }),
    ];
    expect(monthFigures("2025-03", claims)).toEqual({ count: 2, delivered: 15 * MIB });
    expect(monthFigures("2025-04", claims)).toEqual({ count: 0, delivered: 0 });
  });

  it.each([
    ["granted as promised", claim(), 100 * MIB, null],
    ["granted less than promised", claim({ granted_bytes: 60 * MIB }), 60 * MIB, 100 * MIB],
    ["granted without a size", claim({ granted_bytes: 0, reward_bytes: 0 }), 0, null],
    ["pending", claim({ status: "pending", granted_bytes: 0 }), null, 100 * MIB],
    ["recorded without a reward", claim({ status: "recorded", reward_bytes: 0, granted_bytes: 0 }), null, null],
    ["needs review, partly delivered", claim({ status: "needs_review", granted_bytes: 20 * MIB }), 20 * MIB, 100 * MIB],
  ])("%s", (_name, c, delivered, reward) => {
    expect(rowAmounts(c)).toEqual({ delivered, reward });
  });
});
