// The daily check-in's records and the rules the card and the history page
// share. Days are the service's business days ("YYYY-MM-DD" in its time
// zone), never the computer's: every date here is a calendar date worked out
// with integer day numbers, and only drawn through Intl at 12:00 UTC so that
// no local offset can move it to a neighbouring day.

import { CheckinTexts } from "@/lib/i18n/checkin-texts";
import { CommerceOrderTexts } from "@/lib/i18n/commerce-order-texts";
import { fillText, type Locale } from "@/lib/i18n/locales";

export type ClaimStatus = "recorded" | "pending" | "granted" | "needs_review";

export interface CheckinClaim {
  id: string;
  business_day: string;
  status: ClaimStatus | string;
  claimed_at: string;
  reward_bytes: number;
  granted_bytes: number;
  timezone?: string;
  source?: string;
}

export interface CheckinStatus {
  visible: boolean;
  business_day: string;
  timezone: string;
  history_available?: boolean;
  week_days?: string[];
  claim?: CheckinClaim | null;
  eligible: boolean;
  ineligible_reason?: string | null;
  mode: string;
  min_reward_bytes?: number;
  max_reward_bytes?: number;
  next_eligible_at?: string;
}

export interface CommerceStatusReply {
  checkin?: CheckinStatus;
}

export interface CheckinMonth {
  month: string;
  claims: CheckinClaim[];
  streak: number;
  business_day: string;
  timezone: string;
}

type Texts = (typeof CheckinTexts)[Locale];

/** The check-in texts with the few the commerce order texts hold for both. */
export function checkinTexts(locale: Locale) {
  const { retry, loading, processing, nextEligible } = CommerceOrderTexts[locale];
  return { ...CheckinTexts[locale], retry, loading, processing, nextEligible };
}
export type CheckinPageTexts = ReturnType<typeof checkinTexts>;

// --- dates --------------------------------------------------------------

export interface CivilDate {
  year: number;
  month: number;
  day: number;
}

/** Days since 1970-01-01 of a proleptic Gregorian date (any year, no Date involved). */
export function dayNumber({ year, month, day }: CivilDate): number {
  const y = month <= 2 ? year - 1 : year;
  const era = Math.floor(y / 400);
  const yoe = y - era * 400;
  const doy = Math.floor((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5) + day - 1;
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy;
  return era * 146097 + doe - 719468;
}

export function fromDayNumber(n: number): CivilDate {
  const z = n + 719468;
  const era = Math.floor(z / 146097);
  const doe = z - era * 146097;
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36524) - Math.floor(doe / 146096)) / 365);
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
  const mp = Math.floor((5 * doy + 2) / 153);
  const day = doy - Math.floor((153 * mp + 2) / 5) + 1;
  const month = mp < 10 ? mp + 3 : mp - 9;
  return { year: yoe + era * 400 + (month <= 2 ? 1 : 0), month, day };
}

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

/** A date text as the service writes it; null when it is not one. */
export function parseDay(text: unknown): CivilDate | null {
  if (typeof text !== "string") return null;
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return null;
  const date = { year: Number(m[1]), month: Number(m[2]), day: Number(m[3]) };
  if (date.year < 1 || date.month < 1 || date.month > 12 || date.day < 1 || date.day > daysInMonth(date.year, date.month)) return null;
  return date;
}

export function formatDay({ year, month, day }: CivilDate): string {
  return `${pad(year, 4)}-${pad(month)}-${pad(day)}`;
}

export function addDays(day: string, n: number): string {
  const date = parseDay(day);
  return date ? formatDay(fromDayNumber(dayNumber(date) + n)) : day;
}

export function daysInMonth(year: number, month: number): number {
  return dayNumber(month === 12 ? { year: year + 1, month: 1, day: 1 } : { year, month: month + 1, day: 1 }) - dayNumber({ year, month, day: 1 });
}

/** 0 for Monday … 6 for Sunday. */
export function weekdayIndex(day: string): number {
  const date = parseDay(day);
  // 1970-01-01 was a Thursday.
  return date ? (((dayNumber(date) + 3) % 7) + 7) % 7 : 0;
}

/** The month ("YYYY-MM") a day belongs to. */
export function monthOf(day: string): string {
  return day.slice(0, 7);
}

/** A month moved by n months; null before the year 1. */
export function shiftMonth(month: string, n: number): string | null {
  const year = Number(month.slice(0, 4));
  const index = year * 12 + Number(month.slice(5, 7)) - 1 + n;
  if (index < 12) return null;
  return `${pad(Math.floor(index / 12), 4)}-${pad((index % 12) + 1)}`;
}

/** The day moved by n months, kept inside the target month's length. */
function shiftDayByMonths(day: string, n: number): string | null {
  const date = parseDay(day);
  const month = date && shiftMonth(monthOf(day), n);
  if (!date || !month) return null;
  const year = Number(month.slice(0, 4));
  const m = Number(month.slice(5, 7));
  return formatDay({ year, month: m, day: Math.min(date.day, daysInMonth(year, m)) });
}

/** A Date at 12:00 UTC of the day, for drawing it through Intl with timeZone UTC. */
export function noonUtc(day: string): Date {
  const date = parseDay(day) ?? { year: 1970, month: 1, day: 1 };
  return new Date(dayNumber(date) * 86_400_000 + 43_200_000);
}

// --- the week strip -----------------------------------------------------

/** The seven days, Monday first, of the week that holds the business day. */
export function weekOf(businessDay: string): string[] {
  const monday = addDays(businessDay, -weekdayIndex(businessDay));
  return Array.from({ length: 7 }, (_, i) => addDays(monday, i));
}

/**
 * The months the strip reads itself when the status lists no `week_days`:
 * that of the week's Monday and that of yesterday (once when the same), and
 * none when today is the Monday, since no earlier day of the week exists.
 */
export function stripMonths(businessDay: string): string[] {
  if (weekdayIndex(businessDay) === 0) return [];
  const first = monthOf(weekOf(businessDay)[0]);
  const yesterday = monthOf(addDays(businessDay, -1));
  return first === yesterday ? [first] : [first, yesterday];
}

export type StripDayState = "past" | "today" | "future";

export interface StripDay {
  day: string;
  checked: boolean;
  state: StripDayState;
}

/** Each day of the week with its mark: the claim's day, or an earlier day with a check-in. */
export function weekStrip(businessDay: string, claimDay: string | null, checkedDays: Iterable<string>): StripDay[] {
  const earlier = new Set(checkedDays);
  return weekOf(businessDay).map((day) => ({
    day,
    checked: day === claimDay || (day < businessDay && earlier.has(day)),
    state: day === businessDay ? "today" : day > businessDay ? "future" : "past",
  }));
}

// --- sizes and texts ----------------------------------------------------

const MIB = 1_048_576;

/** Bytes as MiB with at most two decimals in the locale's number format. */
export function formatMib(bytes: number, locale: string): string {
  return new Intl.NumberFormat(locale, { maximumFractionDigits: 2 }).format(bytes / MIB) + " MiB";
}

const isSize = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** The offered reward: one size, or "min – max"; null when the range is not usable. */
export function rewardText(status: Pick<CheckinStatus, "min_reward_bytes" | "max_reward_bytes">, locale: string): string | null {
  const { min_reward_bytes: min, max_reward_bytes: max } = status;
  if (!isSize(min) || !isSize(max) || min <= 0 || max < min) return null;
  return min === max ? formatMib(min, locale) : formatMib(min, locale) + " – " + formatMib(max, locale);
}

export type CardTone = "success" | "info" | "warning" | "muted" | "error";

/** The toast for a claim's outcome (also the card's pill for recorded and granted). */
export function claimOutcome(claim: CheckinClaim, t: Texts, locale: string): { kind: "success" | "info" | "warning"; text: string } | null {
  switch (claim.status) {
    case "recorded":
      return { kind: "success", text: t.checkinRecorded + " · " + t.checkinNoReward };
    case "granted":
      return { kind: "success", text: t.checkinGranted + " · " + formatMib(claim.granted_bytes ?? 0, locale) };
    case "pending":
      return { kind: "info", text: t.checkinPending };
    case "needs_review":
      return { kind: "warning", text: t.checkinNeedsReview };
    default:
      return null;
  }
}

export interface StatusLine {
  text: string;
  /** A success pill stands in place of the text. */
  pill: boolean;
  /** Shown after the pill (the delivered size of a granted claim). */
  extra?: string;
}

/** The card's status line for a loaded status. */
export function statusLine(status: CheckinStatus, t: Texts, locale: string): StatusLine {
  const claim = status.claim;
  if (claim) {
    if (claim.status === "recorded") return { text: t.checkinRecorded, pill: true };
    if (claim.status === "granted") return { text: t.checkinGranted, pill: true, extra: formatMib(claim.granted_bytes ?? 0, locale) };
    if (claim.status === "pending") return { text: t.checkinPending, pill: false };
    if (claim.status === "needs_review") return { text: t.checkinNeedsReview, pill: false };
    return { text: t.checkinRecorded, pill: false };
  }
  if (status.eligible) {
    if (status.mode === "record_only") return { text: t.checkinNoReward, pill: false };
    const amount = rewardText(status, locale);
    if (amount === null) return { text: t.checkinUnavailable, pill: false };
    return { text: fillText(status.mode === "random" ? t.checkinRandomOffer : t.checkinFixedOffer, { amount }), pill: false };
  }
  if (status.ineligible_reason === "subscription_ineligible") return { text: t.checkinSubscriptionIneligible, pill: false };
  if (status.ineligible_reason === "account_unavailable") return { text: t.checkinAccountUnavailable, pill: false };
  return { text: t.checkinIneligible, pill: false };
}

/** Whether the usage note stands under the status line. */
export function showsUsageNote(status: CheckinStatus, locale: string): boolean {
  if (status.mode === "record_only") return false;
  const claim = status.claim;
  if (claim) return claim.status !== "recorded" && (claim.reward_bytes ?? 0) > 0;
  return status.eligible && rewardText(status, locale) !== null;
}

/** Whether the card offers the check-in button. */
export function canCheckIn(status: CheckinStatus, locale: string): boolean {
  return !status.claim && status.eligible && (status.mode === "record_only" || rewardText(status, locale) !== null);
}

/** `next_eligible_at` as a medium date and short time in the service's time zone. */
export function formatNextEligible(iso: string | undefined, timeZone: string, locale: string): string | null {
  const ms = iso ? Date.parse(iso) : NaN;
  if (Number.isNaN(ms)) return null;
  try {
    return new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeStyle: "short", timeZone }).format(ms);
  } catch {
    return new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeStyle: "short", timeZone: "UTC" }).format(ms);
  }
}

// --- following the status -----------------------------------------------

export const PENDING_FOLLOW_MS = 8_000;
export const NEAR_ELIGIBLE_MS = 172_800_000;

/**
 * When the card loads the status again by itself: every 8 s while today's
 * claim is pending, else 1 s after `next_eligible_at` when that lies less
 * than two days ahead; null for no timer.
 */
export function nextLoadDelay(status: CheckinStatus | null, now: number): number | null {
  if (!status) return null;
  if (status.claim?.status === "pending") return PENDING_FOLLOW_MS;
  const at = status.next_eligible_at ? Date.parse(status.next_eligible_at) : NaN;
  if (Number.isNaN(at)) return null;
  const ahead = at - now;
  return ahead > 0 && ahead < NEAR_ELIGIBLE_MS ? ahead + 1_000 : null;
}

// --- the history page ---------------------------------------------------

export const HISTORY_PAGE_SIZE = 5;

export interface MonthFigures {
  count: number;
  delivered: number;
}

/** Distinct business days with a check-in in the month, and the sum of what was delivered. */
export function monthFigures(month: string, claims: CheckinClaim[]): MonthFigures {
  const inMonth = claims.filter((c) => monthOf(c.business_day) === month);
  return {
    count: new Set(inMonth.map((c) => c.business_day)).size,
    delivered: inMonth.reduce((sum, c) => sum + (isSize(c.granted_bytes) ? c.granted_bytes : 0), 0),
  };
}

/** The six weeks, Monday first, that show a month. */
export function monthGrid(month: string): string[] {
  const first = `${month}-01`;
  const start = addDays(first, -weekdayIndex(first));
  return Array.from({ length: 42 }, (_, i) => addDays(start, i));
}

export const FIRST_DAY = "0001-01-01";

/**
 * Where a key moves the calendar's focus from a day: arrows by a day or a
 * week, Home and End to the week's ends, Page Up and Page Down by a month
 * (a year with Shift). Days after the business day and before the year 1
 * are disabled; a move onto them stops at the nearest enabled day. Null for
 * a key the calendar does not handle.
 */
export function calendarKeyTarget(day: string, key: string, shift: boolean, lastDay: string): string | null {
  let target: string | null;
  switch (key) {
    case "ArrowLeft":
      target = addDays(day, -1);
      break;
    case "ArrowRight":
      target = addDays(day, 1);
      break;
    case "ArrowUp":
      target = addDays(day, -7);
      break;
    case "ArrowDown":
      target = addDays(day, 7);
      break;
    case "Home":
      target = addDays(day, -weekdayIndex(day));
      break;
    case "End":
      target = addDays(day, 6 - weekdayIndex(day));
      break;
    case "PageUp":
      target = shiftDayByMonths(day, shift ? -12 : -1) ?? FIRST_DAY;
      break;
    case "PageDown":
      target = shiftDayByMonths(day, shift ? 12 : 1);
      break;
    default:
      return null;
  }
  if (target === null || target > lastDay) return lastDay;
  // Before the year 1 addDays gives a year "0000" or a sign, both below FIRST_DAY.
  if (target < FIRST_DAY || target.startsWith("-")) return FIRST_DAY;
  return target;
}

/** The claims of a chosen day, or of the whole list without one. */
export function filterClaims(claims: CheckinClaim[], day: string | null): CheckinClaim[] {
  return day === null ? claims : claims.filter((c) => c.business_day === day);
}

/** The amounts a history row shows. */
export function rowAmounts(claim: CheckinClaim): { delivered: number | null; reward: number | null } {
  const granted = isSize(claim.granted_bytes) ? claim.granted_bytes : 0;
  const promised = isSize(claim.reward_bytes) ? claim.reward_bytes : 0;
  const shownDelivered = granted > 0 || claim.status === "granted";
  const delivered = shownDelivered ? granted : null;
  const reward = promised > 0 && (!shownDelivered || promised !== granted) ? promised : null;
  return { delivered, reward };
}

/** The reply of a check-in: the claim itself or wrapped in `claim`. */
export function claimOfReply(reply: unknown): CheckinClaim | null {
  if (!reply || typeof reply !== "object") return null;
  const r = reply as { claim?: unknown; id?: unknown };
  const candidate = r.claim && typeof r.claim === "object" ? (r.claim as CheckinClaim) : (r as CheckinClaim);
  return typeof candidate.id === "string" && typeof candidate.status === "string" ? candidate : null;
}
