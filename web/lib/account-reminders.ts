// The dashboard's account reminders: unpaid orders, open tickets and traffic
// nearly used up, built from four panel lookups, and the rules that decide
// when those lookups run and whether their results still count.

import type { PanelOrder } from "@/lib/panel/orders";
import type { Plan } from "@/lib/panel/plans";
import type { Ticket } from "@/lib/panel/tickets";
import type { PanelSubscriptionRecord } from "@/lib/connection/types";

export type ReminderKind = "order" | "ticket" | "traffic";

export interface AccountReminder {
  id: string;
  kind: ReminderKind;
  count: number;
  href: string;
  subject?: string;
  percent?: number;
  reset?: boolean;
}

/** The fixed share of used traffic above which the traffic reminder shows (the home banner's setting does not apply). */
export const TRAFFIC_REMINDER_PERCENT = 90;

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : Number(v) || 0);

export function orderReminder(orders: readonly PanelOrder[]): AccountReminder | null {
  const unpaid = orders.filter((o) => o && o.status === 0).sort((a, b) => num(b.created_at) - num(a.created_at));
  if (unpaid.length === 0) return null;
  const numbers = unpaid.map((o) => String(o.trade_no)).sort();
  return {
    id: "orders:" + numbers.join(","),
    kind: "order",
    count: unpaid.length,
    href: "/dashboard/order/?id=" + encodeURIComponent(String(unpaid[0].trade_no)),
  };
}

/** Open tickets: status 0, and for PPanel also 1 (its own open states). */
export function ticketReminder(tickets: readonly Ticket[], ppanel: boolean): AccountReminder | null {
  const open = tickets
    .filter((t) => t && (t.status === 0 || (ppanel && t.status === 1)))
    .sort((a, b) => num(b.updated_at ?? b.created_at) - num(a.updated_at ?? a.created_at));
  if (open.length === 0) return null;
  const ids = open.map((t) => t.id).sort((a, b) => num(a) - num(b));
  return {
    id: "tickets:" + ids.join(","),
    kind: "ticket",
    count: open.length,
    href: "/dashboard/tickets/?id=" + open[0].id,
    subject: String(open[0].subject ?? ""),
  };
}

export function trafficReminder(record: PanelSubscriptionRecord | null | undefined, plans: readonly Plan[]): AccountReminder | null {
  if (!record) return null;
  const total = record.transfer_enable;
  if (typeof total !== "number" || !(total > 0)) return null;
  const percent = ((num(record.u) + num(record.d)) / total) * 100;
  if (!(percent > TRAFFIC_REMINDER_PERCENT)) return null;
  const band = percent >= 100 ? "exhausted" : "warning";
  const plan = plans.find((p) => p && String(p.id) === String(record.plan_id) && Boolean(p.show) && typeof p.reset_price === "number" && p.reset_price >= 0);
  return {
    id: "traffic:" + record.plan_id + ":" + total + ":" + record.reset_day + ":" + band,
    kind: "traffic",
    count: 1,
    href: plan ? "/dashboard/plan/?id=" + plan.id + "&cycle=reset_price" : "/dashboard/plan/",
    percent,
    reset: Boolean(plan),
  };
}

export interface LookupResults {
  orders?: readonly PanelOrder[];
  tickets?: readonly Ticket[];
  subscription?: PanelSubscriptionRecord | null;
  plans?: readonly Plan[];
}

/** The reminders of one load, one per kind at most; a lookup that failed leaves its reminder out. */
export function buildReminders(results: LookupResults, ppanel: boolean): AccountReminder[] {
  return [
    results.orders ? orderReminder(results.orders) : null,
    results.tickets ? ticketReminder(results.tickets, ppanel) : null,
    results.subscription !== undefined ? trafficReminder(results.subscription, results.plans ?? []) : null,
  ].filter((r): r is AccountReminder => r !== null);
}

/** The percent as the card shows it: at most one decimal. */
export function percentText(percent: number): string {
  return String(Math.round(percent * 10) / 10);
}

export type ReminderTone = "danger" | "warning" | ReminderKind;

export function reminderTone(reminder: AccountReminder): ReminderTone {
  if (reminder.kind === "traffic") return (reminder.percent ?? 0) >= 100 ? "danger" : "warning";
  return reminder.kind;
}

// --- loading --------------------------------------------------------------

/** The shortest time between two loads that were not forced. */
export const REMINDER_THROTTLE_MS = 2500;
/** Time between two loads while nothing else asks for one. */
export const REMINDER_INTERVAL_MS = 60_000;

const listOf = <T,>(answer: unknown): T[] => {
  const data = (answer as { data?: unknown } | null)?.data;
  if (Array.isArray(data)) return data as T[];
  const inner = (data as { data?: unknown } | null)?.data;
  return Array.isArray(inner) ? (inner as T[]) : [];
};

export interface ReminderLookups {
  orders(): Promise<unknown>;
  tickets(): Promise<unknown>;
  subscription(): Promise<unknown>;
  plans(): Promise<unknown>;
  isPPanel(): boolean;
}

export interface ReminderLoaderDeps {
  lookups: ReminderLookups;
  now(): number;
  hidden(): boolean;
  online(): boolean;
  readAuth(): string | null;
  readSubscriptionId(): string | null;
  updateTraffic(record: PanelSubscriptionRecord | null): void;
  setReminders(reminders: AccountReminder[]): void;
}

/**
 * One load at a time: a forced request during a load runs once after it. The
 * session at creation is the loader's session; results of another are dropped.
 */
export function createReminderLoader(deps: ReminderLoaderDeps) {
  const authAtMount = deps.readAuth();
  let running = false;
  let forcedPending = false;
  let lastStart = -Infinity;
  let gone = false;

  async function run(): Promise<void> {
    running = true;
    lastStart = deps.now();
    const subscriptionBefore = deps.readSubscriptionId();
    try {
      const [orders, tickets, subscription, plans] = await Promise.allSettled([
        deps.lookups.orders(),
        deps.lookups.tickets(),
        deps.lookups.subscription(),
        deps.lookups.plans(),
      ]);
      if (gone) return;
      if (deps.readAuth() !== authAtMount) {
        deps.setReminders([]);
        return;
      }
      const results: LookupResults = {};
      if (orders.status === "fulfilled") results.orders = listOf<PanelOrder>(orders.value);
      if (tickets.status === "fulfilled") results.tickets = listOf<Ticket>(tickets.value);
      if (plans.status === "fulfilled") results.plans = listOf<Plan>(plans.value);
      if (subscription.status === "fulfilled") {
        const record = ((subscription.value as { data?: unknown } | null)?.data ?? null) as PanelSubscriptionRecord | null;
        results.subscription = record;
        if (deps.readSubscriptionId() === subscriptionBefore) deps.updateTraffic(record);
      }
      deps.setReminders(buildReminders(results, deps.lookups.isPPanel()));
    } finally {
      running = false;
      if (forcedPending && !gone) {
        forcedPending = false;
        void request(true);
      }
    }
  }

  /** Asks for a load; gives whether one started. */
  function request(forced = false): boolean {
    if (gone) return false;
    if (running) {
      if (forced) forcedPending = true;
      return false;
    }
    if (authAtMount === null || deps.hidden() || !deps.online()) return false;
    if (!forced && deps.now() - lastStart < REMINDER_THROTTLE_MS) return false;
    if (deps.readAuth() !== authAtMount) {
      deps.setReminders([]);
      return false;
    }
    void run();
    return true;
  }

  return {
    request,
    dispose(): void {
      gone = true;
    },
    get running() {
      return running;
    },
  };
}
