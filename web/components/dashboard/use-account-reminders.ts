"use client";

import { useCallback, useEffect, useRef, useState } from "react";
import { createReminderLoader, REMINDER_INTERVAL_MS, type AccountReminder } from "@/lib/account-reminders";
import { useConnection } from "@/lib/connection";
import { getSubscription, isPPanel } from "@/lib/panel/client";
import { fetchOrders } from "@/lib/panel/orders";
import { fetchPlans } from "@/lib/panel/plans";
import { readAuthData, useSessionStore } from "@/lib/panel/session";
import { listTickets } from "@/lib/panel/tickets";
import { LocalKeys, readLocal, WindowEvents } from "@/lib/stored-keys";

const quiet = { quiet: true } as const;

const lookups = {
  // A failed lookup only leaves its reminder out; the user is told nothing.
  orders: () => fetchOrders(quiet),
  tickets: () => listTickets(quiet),
  subscription: () => getSubscription(undefined, quiet),
  plans: () => fetchPlans(quiet),
  isPPanel,
};

/**
 * Loads the account reminders while signed in: on mount, every 60 s, on a
 * change of path, focus, coming online and becoming visible, and at once on
 * the panel client's refresh event. Gives the reminders not dismissed.
 */
export function useAccountReminders(pathname: string): { reminders: AccountReminder[]; loadedIds: string; dismiss: (id: string) => void } {
  const store = useConnection();
  const { isAuthenticated } = useSessionStore();
  const [reminders, setReminders] = useState<AccountReminder[]>([]);
  const [dismissed, setDismissed] = useState<ReadonlySet<string>>(new Set());
  const loader = useRef<ReturnType<typeof createReminderLoader> | null>(null);

  useEffect(() => {
    if (!isAuthenticated) {
      store.updateTraffic(null);
      setReminders([]);
      setDismissed(new Set());
      return;
    }
    const current = createReminderLoader({
      lookups,
      now: () => Date.now(),
      hidden: () => document.visibilityState === "hidden",
      online: () => navigator.onLine !== false,
      readAuth: readAuthData,
      readSubscriptionId: () => readLocal(LocalKeys.ppanelSubscriptionId),
      updateTraffic: (record) => store.updateTraffic(record),
      setReminders,
    });
    loader.current = current;
    current.request();
    const timer = window.setInterval(() => current.request(), REMINDER_INTERVAL_MS);
    const ask = () => current.request();
    const force = () => current.request(true);
    const onVisible = () => {
      if (document.visibilityState === "visible") current.request();
    };
    window.addEventListener("focus", ask);
    window.addEventListener("online", ask);
    document.addEventListener("visibilitychange", onVisible);
    window.addEventListener(WindowEvents.accountRemindersRefresh, force);
    return () => {
      current.dispose();
      loader.current = null;
      window.clearInterval(timer);
      window.removeEventListener("focus", ask);
      window.removeEventListener("online", ask);
      document.removeEventListener("visibilitychange", onVisible);
      window.removeEventListener(WindowEvents.accountRemindersRefresh, force);
    };
  }, [isAuthenticated, store]);

  const first = useRef(true);
  useEffect(() => {
    // The mount's own load covers the first path.
    if (first.current) {
      first.current = false;
      return;
    }
    loader.current?.request();
  }, [pathname]);

  const dismiss = useCallback((id: string) => setDismissed((s) => new Set(s).add(id)), []);
  // The ids of what the last load found, dismissed or not.
  const loadedIds = reminders.map((r) => r.id).join("|");
  return { reminders: reminders.filter((r) => !dismissed.has(r.id)), loadedIds, dismiss };
}
