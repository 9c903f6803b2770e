import { describe, expect, it } from "vitest";
import { currentBottomIndex, isCurrentSideEntry, sideEntries } from "@/components/dashboard/nav";
import { chartPoints, chartY, monotoneTangents, scaleSeries } from "@/components/home/chart-path";
import { mapShift } from "@/components/home/connection-map";
import { maskIp } from "@/components/home/mask-ip";
import { sheetRelease } from "@/components/home/bottom-sheet";
import { latencyTone } from "@/components/connection";
import {
  buildReminders,
  createReminderLoader,
  percentText,
  reminderTone,
  ticketReminder,
  trafficReminder,
  type AccountReminder,
  type ReminderLoaderDeps,
} from "@/lib/account-reminders";
import { AppTexts } from "@/lib/i18n/app-texts";
import { reminderCountText } from "@/lib/i18n/reminder-texts";

describe("exit address masking", () => {
  it.each([
    ["203.0.113.45", "203.···.45"],
    [" 10.0.0.1 ", "10.···.1"],
    ["2001:db8:0:0:0:0:0:1", "2001:···:1"],
    ["[2001:DB8::8a2e:370:7334]", "2001:···:7334"],
    ["fe80::1%eth0", "fe80:···:1"],
    ["::1", "::···:1"],
    ["2001:db8::", "2001:···::"],
    ["::", "···"],
    ["999.1.1.1", "···"],
    ["example.test", "···"],
    ["", "···"],
    ["1:2:3", "···"],
  ])("%j shows as %j", (ip, shown) => {
    expect(maskIp(ip)).toBe(shown);
  });
});

describe("chart", () => {
  it.each([
    [0, 64, 59],
    [1, 64, 5],
    [0.5, 64, 32],
    [0.5, 10, 5],
  ])("value %d in a plot %d high sits at %d", (value, height, y) => {
    expect(chartY(value, height)).toBe(y);
  });

  it("scales between the minimum and maximum, a flat or single-value series in the middle", () => {
    expect(scaleSeries([2, 4, 6])).toEqual([0, 0.5, 1]);
    expect(scaleSeries([3, 3, 3])).toEqual([0.5, 0.5, 0.5]);
    expect(scaleSeries([7])).toEqual([0.5, 0.5]);
  });

  it("keeps the curve monotone: flat tangents at a turn, end tangents from the end slopes", () => {
    // A peak: the inner tangent is 0 where the slope changes sign.
    expect(monotoneTangents([0, 1, 0])[1]).toBe(0);
    // Rising evenly: 2 × min(0.5, 0.5, 1 / 4).
    const t = monotoneTangents([0, 0.5, 1]);
    expect(t[1]).toBeCloseTo(0.5);
    expect(t[0]).toBeCloseTo((3 * 0.5 - 0.5) / 2);
    // Sampled points never leave the plot, and a rise never dips.
    const points = chartPoints([0, 10, 10, 0, 50, 49, 100], 240, 64);
    for (const [, y] of points) expect(y >= 5 && y <= 59).toBe(true);
    const rising = chartPoints([0, 1, 2, 10, 11], 240, 64).map(([, y]) => y);
    for (let i = 1; i < rising.length; i++) expect(rising[i]).toBeLessThanOrEqual(rising[i - 1] + 1e-9);
  });

  it("draws min(16, max(1, round(128 / segments))) steps per segment", () => {
    expect(chartPoints([1, 2], 100, 20)).toHaveLength(1 + 16);
    expect(chartPoints(Array.from({ length: 41 }, (_, i) => i % 3), 100, 20)).toHaveLength(1 + 40 * 3);
  });
});

describe("map focus", () => {
  it("brings the chosen point to the focus point, holding the vertical move within the zoom", () => {
    expect(mapShift({ x: 102, y: 50 }, { x: 102, y: 50 }, 1.24)).toEqual({ x: 0, y: 0 });
    const s = mapShift({ x: 222.5, y: 90 }, { x: 102, y: 50 }, 1.24);
    expect(s.x).toBeCloseTo(((102 - 222.5) / 265) * 1.24);
    expect(s.y).toBeCloseTo(-0.12);
  });
});

describe("navigation", () => {
  it.each([
    ["/dashboard/", 0],
    ["/dashboard", 0],
    ["/dashboard/nodes/", 1],
    ["/dashboard/nodes", 1],
    ["/dashboard/plan/", 2],
    ["/dashboard/profile/", 3],
    ["/dashboard/orders/x", 3],
    ["/dashboard/order/", 3],
    ["/dashboard/profile/orders/", 3],
    ["/dashboard/usage/", 4],
    ["/dashboard/connections/", 4],
    ["/dashboard/profiles/", 4],
  ])("bottom entry of %s is %i", (path, index) => {
    expect(currentBottomIndex(path)).toBe(index);
  });

  it("lists Usage only with the brand's usage details; Profile is current on order pages", () => {
    const en = AppTexts["en-US"];
    expect(sideEntries(en, "en-US", false).map((e) => e.path)).not.toContain("/dashboard/usage/");
    const entries = sideEntries(en, "en-US", true);
    expect(entries.map((e) => e.label)).toEqual(["Connect", "Select node", "Live connections", "Plans", "Usage", "Tickets", "Profile", "Settings"]);
    const profile = entries.find((e) => e.path === "/dashboard/profile/")!;
    expect(isCurrentSideEntry(profile, "/dashboard/order")).toBe(true);
    expect(isCurrentSideEntry(entries[0], "/dashboard")).toBe(true);
    expect(isCurrentSideEntry(entries[0], "/dashboard/nodes/")).toBe(false);
  });
});

describe("narrow bottom sheet release", () => {
  it.each([
    // open, dy, speed (px/ms), content height -> open after
    [false, -64, 0.1, 400, true],
    [false, -63, 0.1, 400, false],
    [false, -36, 0.1, 100, true], // 35 % of 100 is less than 64
    [false, -20, 0.4, 400, true], // a flick
    [false, -17, 0.9, 400, false], // too short for a flick
    [true, 64, 0.1, 400, false],
    [true, -200, 1, 400, true], // dragged the other way: stays open
    [true, 20, 0.2, 400, true],
  ])("open %s, dragged %d at %d px/ms over %d px: %s", (open, dy, speed, height, after) => {
    expect(sheetRelease(open, dy, speed, height)).toBe(after);
  });
});

describe("latency colours", () => {
  it.each([
    [199, "good"],
    [200, "fair"],
    [349, "fair"],
    [350, "poor"],
    ["timeout", "poor"],
  ] as const)("%s ms is %s", (latency, tone) => {
    expect(latencyTone(latency)).toBe(tone);
  });
});

const record = (usedPercent: number, extra: Record<string, unknown> = {}) => ({ plan_id: 3, transfer_enable: 1000, u: usedPercent * 5, d: usedPercent * 5, reset_day: 12, ...extra });

describe("account reminders", () => {
  it.each([
    [90, null],
    [90.1, "warning"],
    [99.9, "warning"],
    [100, "exhausted"],
    [130, "exhausted"],
  ])("traffic used %d %% gives %s", (percent, band) => {
    const r = trafficReminder(record(percent), []);
    expect(r ? r.id.split(":").pop() : null).toBe(band);
    if (r) expect(r.id).toBe("traffic:3:1000:12:" + band);
  });

  it("has no traffic reminder without a positive allowance", () => {
    expect(trafficReminder({ ...record(95), transfer_enable: 0 }, [])).toBeNull();
    expect(trafficReminder({ ...record(95), transfer_enable: null }, [])).toBeNull();
    expect(trafficReminder(null, [])).toBeNull();
  });

  it("offers a reset only for a shown plan of the record with a reset price", () => {
    const plan = (p: Record<string, unknown>) => ({ id: 3, show: 1, reset_price: 500, ...p }) as never;
    expect(trafficReminder(record(95), [plan({})])).toMatchObject({ reset: true, href: "/dashboard/plan/?id=3&cycle=reset_price" });
    expect(trafficReminder(record(95), [plan({ reset_price: 0 })])?.reset).toBe(true);
    for (const other of [plan({ show: 0 }), plan({ reset_price: null }), plan({ id: 4 })]) {
      expect(trafficReminder(record(95), [other])).toMatchObject({ reset: false, href: "/dashboard/plan/" });
    }
  });

  it("counts unpaid orders and links to the newest", () => {
    const orders = [
      { trade_no: "B 2", status: 0, created_at: 200 },
      { trade_no: "A1", status: 0, created_at: 100 },
      { trade_no: "C3", status: 3, created_at: 300 },
    ] as never[];
    const [order] = buildReminders({ orders }, false);
    expect(order).toEqual({ id: "orders:A1,B 2", kind: "order", count: 2, href: "/dashboard/order/?id=B%202" });
    expect(reminderCountText("order", 2, "en-US")).toBe("2 unpaid orders");
    expect(reminderCountText("order", 1, "en-US")).toBe("1 unpaid order");
    expect(reminderCountText("ticket", 1, "en-US")).toBe("1 open support ticket");
  });

  it.each([
    [false, [0], "tickets:2,10"],
    [true, [0, 1], "tickets:2,7,10"],
  ])("tickets open (PPanel %s): statuses %j", (ppanel, _open, id) => {
    const tickets = [
      { id: 10, status: 0, subject: "newest", created_at: 50, updated_at: 500 },
      { id: 2, status: 0, subject: "older", created_at: 400 },
      { id: 7, status: 1, subject: "ppanel pending", created_at: 100 },
      { id: 9, status: 2, subject: "closed", created_at: 900 },
    ] as never[];
    const r = ticketReminder(tickets, ppanel)!;
    expect(r.id).toBe(id);
    expect(r.href).toBe("/dashboard/tickets/?id=10");
    expect(r.subject).toBe("newest");
  });

  it("gives tones and percent texts by kind", () => {
    const traffic = (percent: number) => ({ id: "t", kind: "traffic", count: 1, href: "", percent }) as AccountReminder;
    expect(reminderTone(traffic(100))).toBe("danger");
    expect(reminderTone(traffic(95))).toBe("warning");
    expect(reminderTone({ id: "o", kind: "order", count: 1, href: "" })).toBe("order");
    expect(percentText(90.1234)).toBe("90.1");
    expect(percentText(100)).toBe("100");
  });

  it("leaves out the reminder of a failed lookup and keeps the others", () => {
    const reminders = buildReminders({ tickets: [{ id: 1, status: 0, created_at: 1 }] as never[], subscription: record(95) }, false);
    expect(reminders.map((r) => r.kind)).toEqual(["ticket", "traffic"]);
  });
});

function loaderRig(overrides: Partial<ReminderLoaderDeps> = {}) {
  let time = 10_000;
  let auth: string | null = "Bearer a";
  const settles: (() => void)[] = [];
  const calls: string[] = [];
  const pending = <T,>(name: string, value: T) => () =>
    new Promise<T>((resolve) => {
      calls.push(name);
      settles.push(() => resolve(value));
    });
  const shown: AccountReminder[][] = [];
  const traffic: unknown[] = [];
  const deps: ReminderLoaderDeps = {
    lookups: {
      orders: pending("orders", { data: [{ trade_no: "X", status: 0, created_at: 1 }] }),
      tickets: pending("tickets", { data: [] }),
      subscription: pending("subscription", { data: record(95) }),
      plans: pending("plans", { data: [] }),
      isPPanel: () => false,
    },
    now: () => time,
    hidden: () => false,
    online: () => true,
    readAuth: () => auth,
    readSubscriptionId: () => null,
    updateTraffic: (r) => traffic.push(r),
    setReminders: (r) => shown.push(r),
    ...overrides,
  };
  return {
    deps,
    calls,
    shown,
    traffic,
    advance: (ms: number) => (time += ms),
    setAuth: (v: string | null) => (auth = v),
    async settleAll() {
      while (settles.length) settles.shift()!();
      for (let i = 0; i < 10; i++) await Promise.resolve();
    },
  };
}

describe("reminder loading rules", () => {
  it("throttles loads that were not forced to one per 2.5 s, and runs one at a time", async () => {
    const rig = loaderRig();
    const loader = createReminderLoader(rig.deps);
    expect(loader.request()).toBe(true);
    expect(loader.request()).toBe(false); // running
    await rig.settleAll();
    expect(rig.shown.at(-1)!.map((r) => r.kind)).toEqual(["order", "traffic"]);
    rig.advance(2499);
    expect(loader.request()).toBe(false);
    expect(loader.request(true)).toBe(true);
    await rig.settleAll();
    rig.advance(2500);
    expect(loader.request()).toBe(true);
  });

  it("runs a forced request made during a load once after it", async () => {
    const rig = loaderRig();
    const loader = createReminderLoader(rig.deps);
    loader.request();
    loader.request(true);
    loader.request(true);
    expect(rig.calls.filter((c) => c === "orders")).toHaveLength(1);
    await rig.settleAll();
    expect(rig.calls.filter((c) => c === "orders")).toHaveLength(2);
    await rig.settleAll();
    expect(rig.calls.filter((c) => c === "orders")).toHaveLength(2);
  });

  it("drops results when auth_data changed during the load, and empties instead of loading for another session", async () => {
    const rig = loaderRig();
    const loader = createReminderLoader(rig.deps);
    loader.request();
    rig.setAuth("Bearer b");
    await rig.settleAll();
    expect(rig.shown).toEqual([[]]);
    expect(rig.traffic).toEqual([]);
    rig.advance(5000);
    expect(loader.request()).toBe(false);
    expect(rig.shown).toEqual([[], []]);
  });

  it("skips while hidden, offline, without a session at mount or after the shell went", async () => {
    for (const over of [{ hidden: () => true }, { online: () => false }, { readAuth: () => null }]) {
      const loader = createReminderLoader(loaderRig(over).deps);
      expect(loader.request(true)).toBe(false);
    }
    const rig = loaderRig();
    const loader = createReminderLoader(rig.deps);
    loader.request();
    loader.dispose();
    await rig.settleAll();
    expect(rig.shown).toEqual([]);
    expect(loader.request(true)).toBe(false);
  });

  it("hands the subscription to the traffic slice only when the chosen subscription stayed the same", async () => {
    let chosen = "1";
    const rig = loaderRig({ readSubscriptionId: () => chosen });
    createReminderLoader(rig.deps).request();
    chosen = "2";
    await rig.settleAll();
    expect(rig.traffic).toEqual([]);
    const again = loaderRig();
    createReminderLoader(again.deps).request();
    await again.settleAll();
    expect(again.traffic).toEqual([record(95)]);
  });
});
