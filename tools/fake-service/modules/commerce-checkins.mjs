// The commerce service's daily check-in: the status, the check-in itself and
// the month lists. Days are those of the service's own time zone, on the
// service's clock, which tests set through the control API so that the page
// clock and the service agree on what "today" is.
import { randomUUID } from "node:crypto";
import { ControlError, replaceKnownKeys } from "../lib/service.mjs";
import { commerceGate } from "./commerce.mjs";
import { DEMO_ACCOUNT } from "./panel.mjs";

const MIB = 1024 * 1024;
const STATUSES = ["recorded", "pending", "granted", "needs_review"];

const startSettings = () => ({
  visible: true,
  history_available: true,
  eligible: true,
  ineligible_reason: null,
  // "random", "record_only" or anything else for a fixed reward.
  mode: "fixed",
  min_reward_bytes: 100 * MIB,
  max_reward_bytes: 100 * MIB,
  // Sent as `week_days` when a list; left out when null.
  week_days: null,
  // The status a new claim is given; null: "recorded" for record_only, else "granted".
  claim_status: null,
  // The reward a random claim gets; null: the minimum.
  random_reward_bytes: null,
  // Check-ins that are recorded but whose reply is lost (answered 503).
  drop_replies: 0,
  // Replaces the computed next eligible time when set (an ISO text).
  next_eligible_at: null,
});

/** The calendar date ("YYYY-MM-DD") of an instant in a time zone. */
export function zonedDate(ms, timeZone) {
  const parts = Object.fromEntries(
    new Intl.DateTimeFormat("en-US", { timeZone, year: "numeric", month: "2-digit", day: "2-digit" })
      .formatToParts(new Date(ms))
      .map((p) => [p.type, p.value]),
  );
  return `${parts.year}-${parts.month}-${parts.day}`;
}

/** The zone's offset from UTC at an instant, in ms. */
function zoneOffset(ms, timeZone) {
  const p = Object.fromEntries(
    new Intl.DateTimeFormat("en-US", { timeZone, hourCycle: "h23", year: "numeric", month: "numeric", day: "numeric", hour: "numeric", minute: "numeric", second: "numeric" })
      .formatToParts(new Date(ms))
      .map((x) => [x.type, Number(x.value)]),
  );
  return Date.UTC(p.year, p.month - 1, p.day, p.hour, p.minute, p.second) - Math.floor(ms / 1000) * 1000;
}

/** The instant a date ("YYYY-MM-DD") begins in a time zone. */
export function zonedMidnight(day, timeZone) {
  const [y, m, d] = day.split("-").map(Number);
  const wall = Date.UTC(y, m - 1, d);
  let guess = wall - zoneOffset(wall, timeZone);
  guess = wall - zoneOffset(guess, timeZone);
  return guess;
}

function addDays(day, n) {
  const [y, m, d] = day.split("-").map(Number);
  return new Date(Date.UTC(y, m - 1, d + n, 12)).toISOString().slice(0, 10);
}

export function commerceCheckins(service) {
  let settings, clock, claims;
  const reset = () => {
    settings = startSettings();
    // `now` null: the real clock; `business_day` null: today in the zone.
    clock = { now: null, timezone: "UTC", business_day: null };
    claims = new Map();
  };
  reset();

  const now = () => (clock.now === null ? Date.now() : Date.parse(clock.now));
  const today = () => clock.business_day ?? zonedDate(now(), clock.timezone);
  const keyOf = (email) => String(email ?? DEMO_ACCOUNT.email).toLowerCase();
  const claimsOf = (key) => {
    if (!claims.has(key)) claims.set(key, []);
    return claims.get(key);
  };

  function streak(list) {
    const days = new Set(list.map((c) => c.business_day));
    let day = days.has(today()) ? today() : addDays(today(), -1);
    let n = 0;
    while (days.has(day)) {
      n++;
      day = addDays(day, -1);
    }
    return n;
  }

  function status(key) {
    const list = claimsOf(key);
    const day = today();
    const claim = list.find((c) => c.business_day === day);
    const checkin = {
      visible: settings.visible,
      business_day: day,
      timezone: clock.timezone,
      history_available: settings.history_available,
      eligible: settings.eligible,
      mode: settings.mode,
      min_reward_bytes: settings.min_reward_bytes,
      max_reward_bytes: settings.max_reward_bytes,
      next_eligible_at: settings.next_eligible_at ?? new Date(zonedMidnight(addDays(day, 1), clock.timezone)).toISOString(),
    };
    if (settings.ineligible_reason !== null) checkin.ineligible_reason = settings.ineligible_reason;
    if (settings.week_days !== null) checkin.week_days = settings.week_days;
    if (claim) checkin.claim = claim;
    return { checkin };
  }

  function checkIn(ctx, key) {
    const day = today();
    if (ctx.searchParams.get("client") !== "app") return ctx.json(400, { error: "invalid_request" });
    if (ctx.searchParams.get("expected_business_day") !== day) return ctx.json(409, { error: "business_day_changed" });
    if (!settings.visible || !settings.eligible) return ctx.json(403, { error: settings.ineligible_reason ?? "checkin_ineligible" });
    const list = claimsOf(key);
    if (list.some((c) => c.business_day === day)) return ctx.json(409, { error: "already_checked_in" });
    const recordOnly = settings.mode === "record_only";
    const reward = recordOnly ? 0 : settings.mode === "random" ? (settings.random_reward_bytes ?? settings.min_reward_bytes) : settings.min_reward_bytes;
    const state = settings.claim_status ?? (recordOnly ? "recorded" : "granted");
    const claim = {
      id: randomUUID(),
      business_day: day,
      status: state,
      claimed_at: new Date(now()).toISOString(),
      reward_bytes: reward,
      granted_bytes: state === "granted" ? reward : 0,
      timezone: clock.timezone,
      source: "app",
    };
    list.push(claim);
    ctx.note({ checkin: { business_day: day, status: state } });
    if (settings.drop_replies > 0) {
      settings.drop_replies--;
      return ctx.json(503, { error: "upstream_unavailable" });
    }
    return ctx.json(200, { claim });
  }

  function month(ctx, key) {
    const asked = ctx.searchParams.get("month");
    if (asked !== null && !/^\d{4}-(0[1-9]|1[0-2])$/.test(asked)) return ctx.json(400, { error: "invalid_month" });
    const shown = asked ?? today().slice(0, 7);
    const list = claimsOf(key);
    return ctx.json(200, {
      month: shown,
      claims: list.filter((c) => c.business_day.startsWith(shown + "-")).sort((a, b) => b.business_day.localeCompare(a.business_day)),
      streak: streak(list),
      business_day: today(),
      timezone: clock.timezone,
    });
  }

  return {
    name: "commerce-checkins",
    reset,
    handle(ctx) {
      const gate = commerceGate(service, ctx);
      if (gate === false) return false;
      if (gate === null) return true;
      const key = keyOf(gate.account.email);
      if (gate.route === "GET /status") return ctx.json(200, status(key)), true;
      if (gate.route === "POST /checkins") return checkIn(ctx, key), true;
      if (gate.route === "GET /checkins") return month(ctx, key), true;
      return false;
    },
    control: {
      // Keys of startSettings().
      "POST settings": (_ctx, body) => replaceKnownKeys(settings, body, "check-in settings"),
      // {now?: ISO text or null, timezone?: IANA name, business_day?: "YYYY-MM-DD" or null}.
      "POST clock": (_ctx, body) => {
        if (body?.timezone !== undefined) {
          try {
            new Intl.DateTimeFormat("en-US", { timeZone: body.timezone });
          } catch {
            throw new ControlError("unknown time zone " + body.timezone);
          }
        }
        if (body?.now !== undefined && body.now !== null && Number.isNaN(Date.parse(body.now))) throw new ControlError("now must be an ISO time");
        return replaceKnownKeys(clock, body, "clock");
      },
      // {email?, claims: [partial claims]}: appended with defaults filled in.
      "POST claims": (_ctx, body) => {
        if (!Array.isArray(body?.claims)) throw new ControlError("claims takes a list");
        const list = claimsOf(keyOf(body.email));
        for (const c of body.claims) {
          if (typeof c.business_day !== "string") throw new ControlError("a claim needs its business_day");
          list.push({
            id: c.id ?? randomUUID(),
            business_day: c.business_day,
            status: c.status ?? "granted",
            claimed_at: c.claimed_at ?? new Date(zonedMidnight(c.business_day, clock.timezone) + 9 * 3600_000).toISOString(),
            reward_bytes: c.reward_bytes ?? 0,
            granted_bytes: c.granted_bytes ?? 0,
            ...(c.timezone === undefined ? {} : { timezone: c.timezone }),
            source: c.source ?? "app",
          });
        }
        return list;
      },
      // {id, status, granted_bytes?, email?}: a claim's outcome, as the service's grant job would set it.
      "POST claim": (_ctx, body) => {
        const claim = claimsOf(keyOf(body?.email)).find((c) => c.id === body?.id);
        if (!claim) throw new ControlError("no such claim");
        if (!STATUSES.includes(body.status)) throw new ControlError("unknown claim status");
        claim.status = body.status;
        if (body.granted_bytes !== undefined) claim.granted_bytes = body.granted_bytes;
        else if (body.status === "granted") claim.granted_bytes = claim.reward_bytes;
        return claim;
      },
      "GET claims": (ctx) => claimsOf(keyOf(ctx.searchParams.get("email"))),
    },
  };
}
