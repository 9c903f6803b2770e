"use client";

import { useEffect, useRef, useState } from "react";
import { getGuestOrder, GuestCheckoutError, isTerminalStage, type GuestCredentials, type GuestOrder } from "@/lib/guest-checkout/client";

export const GUEST_POLL_MS = 7_000;

/**
 * Follows the order of the given credentials: a poll at once, then every 7 s
 * and whenever the window gains focus or the document becomes visible, one at
 * a time, until the order reaches a terminal stage. A 404 ends the timed
 * polls only: an order whose creation ended uncertainly may still show up
 * when the user comes back from the payment page. `generation` restarts the
 * following for the same credentials.
 */
export function useGuestOrderPolling(
  origin: string | null,
  credentials: GuestCredentials | null,
  generation: number,
  onOrder: (order: GuestOrder) => void,
): { loading: boolean } {
  const [loading, setLoading] = useState(false);
  const handler = useRef(onOrder);
  handler.current = onOrder;

  useEffect(() => {
    if (!origin || !credentials) {
      setLoading(false);
      return;
    }
    const abort = new AbortController();
    let alive = true;
    let stopped = false;
    let timed = true;
    let running = false;
    let first = true;
    let timer: ReturnType<typeof setTimeout> | undefined;

    const poll = async () => {
      if (!alive || stopped || running) return;
      clearTimeout(timer);
      running = true;
      try {
        const order = await getGuestOrder(origin, credentials, abort.signal);
        if (!alive) return;
        handler.current(order);
        timed = true;
        if (isTerminalStage(order.stage)) stopped = true;
      } catch (error) {
        if (!alive) return;
        if (error instanceof GuestCheckoutError && error.status === 404) timed = false;
      } finally {
        running = false;
        if (alive) {
          if (first) setLoading(false);
          first = false;
          if (!stopped && timed) timer = setTimeout(poll, GUEST_POLL_MS);
        }
      }
    };
    const onFocus = () => void poll();
    const onVisibility = () => {
      if (document.visibilityState === "visible") void poll();
    };
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onVisibility);
    setLoading(true);
    void poll();
    return () => {
      alive = false;
      clearTimeout(timer);
      abort.abort();
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [origin, credentials, generation]);

  return { loading };
}
