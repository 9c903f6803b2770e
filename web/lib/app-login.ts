// Sign-in by code: the middleware hands out a one-time request whose code
// the user approves on the service's website; the page polls until the
// request is approved, declined or expired. Unsigned JSON through the
// desktop transport.

import { middlewareConfig } from "@/lib/middleware/client";
import { BackendCommands } from "@/lib/stored-keys";
import { inDesktopShell, invokeCommand } from "@/lib/native-bridge";
import { transportFetch } from "@/lib/transport/transport";

export interface AppLoginTicket {
  origin: string;
  id: string;
  code: string;
  secret: string;
  expires_in: number;
  /** The middleware origin the ticket came from. */
  site: string;
}

export interface PollAnswer {
  status: string;
  auth_data?: string;
  email?: string;
}

/** Accepts https with any host, or http on a loopback host; never credentials, a query or a fragment. */
export function checkSignInAddress(text: string): URL {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw new Error("Invalid sign-in address");
  }
  const loopback = url.hostname === "localhost" || url.hostname === "127.0.0.1" || url.hostname === "[::1]";
  const schemeOk = url.protocol === "https:" || (url.protocol === "http:" && loopback);
  if (!schemeOk || url.username || url.password || url.search || url.hash || text.includes("?") || text.includes("#")) {
    throw new Error("Invalid sign-in address");
  }
  return url;
}

export async function appLoginRequest(site: string, action: string, body: unknown, signal?: AbortSignal): Promise<unknown> {
  const { middlewareUrl, mapToken } = middlewareConfig();
  if (site !== middlewareUrl) throw new Error("Sign-in server changed");
  const response = await transportFetch(
    site.replace(/\/+$/, "") + "/_proxy/app-login/" + action,
    {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
      credentials: "omit",
      cache: "no-store",
      redirect: "error",
      referrerPolicy: "no-referrer",
      signal,
    },
    middlewareUrl,
    mapToken,
  );
  if (response.status === 410) return { status: "expired" };
  if (response.status < 200 || response.status > 299) throw new Error("Sign-in unavailable");
  return await response.json();
}

/** Whether a start answer is a usable ticket (its origin checked on its own terms first). */
export function checkTicket(answer: unknown): Omit<AppLoginTicket, "site"> {
  const a = (answer && typeof answer === "object" ? answer : {}) as Record<string, unknown>;
  if (typeof a.origin !== "string") throw new Error("Invalid sign-in response");
  const origin = checkSignInAddress(a.origin);
  const ok =
    origin.origin === a.origin &&
    typeof a.id === "string" &&
    /^[0-9a-f-]{36}$/.test(a.id) &&
    typeof a.code === "string" &&
    /^[0-9]{6}$/.test(a.code) &&
    typeof a.secret === "string" &&
    /^[0-9a-f]{64}$/.test(a.secret) &&
    typeof a.expires_in === "number" &&
    Number.isInteger(a.expires_in) &&
    a.expires_in >= 1 &&
    a.expires_in <= 300;
  if (!ok) throw new Error("Invalid sign-in response");
  return { origin: a.origin as string, id: a.id as string, code: a.code as string, secret: a.secret as string, expires_in: a.expires_in as number };
}

export async function startAppLogin(signal?: AbortSignal): Promise<AppLoginTicket> {
  const site = middlewareConfig().middlewareUrl;
  checkSignInAddress(site);
  const answer = await appLoginRequest(site, "start", {}, signal);
  return { ...checkTicket(answer), site };
}

export async function pollAppLogin(ticket: AppLoginTicket, signal?: AbortSignal, cancel = false): Promise<PollAnswer> {
  const answer = await appLoginRequest(ticket.site, "poll", { id: ticket.id, secret: ticket.secret, cancel }, signal);
  if (!answer || typeof answer !== "object") throw new Error("Sign-in unavailable");
  return answer as PollAnswer;
}

export async function openAuthorizePage(ticket: AppLoginTicket): Promise<void> {
  if (inDesktopShell()) {
    await invokeCommand(BackendCommands.openAppLogin, { origin: ticket.origin, id: ticket.id });
    return;
  }
  window.open(ticket.origin + "/app-authorize/?id=" + ticket.id, "_blank", "noopener,noreferrer");
}

export type AppLoginNotice = "declined" | "expired" | "unavailable";

export interface AppLoginHooks {
  /** A valid ticket arrived: show the code card. */
  onTicket(ticket: AppLoginTicket): void;
  /** The run ended without a sign-in: hide the card, end the busy state, and show the notice when there is one. */
  onReset(notice: AppLoginNotice | null): void;
  /** Approved with a session: store it and leave the page. */
  onApproved(answer: PollAnswer & { auth_data: string }): void;
}

export const POLL_INTERVAL_MS = 2500;

const TIMED_OUT = Symbol("timed out");

/** A poll, or TIMED_OUT when it has not answered within `limitMs`. */
function withinLimit<T>(work: Promise<T>, limitMs: number): Promise<T | typeof TIMED_OUT> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<typeof TIMED_OUT>((resolve) => {
    timer = setTimeout(() => resolve(TIMED_OUT), limitMs);
  });
  return Promise.race([work, limit]).finally(() => clearTimeout(timer));
}

/**
 * One sign-in run: start, show the code, open the website, poll every 2.5 s
 * after the previous poll ended. Leaving or cancelling sends one cancel poll
 * (unless the run ended by approval or by a final answer). A poll never waits
 * past the ticket's time left; one that would counts as expiry.
 */
export interface AppLoginRun {
  cancel(): void;
  reopen(): Promise<void>;
}

export function runAppLogin(hooks: AppLoginHooks, hasSession: () => boolean): AppLoginRun {
  const controller = new AbortController();
  const signal = controller.signal;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let ticket: AppLoginTicket | null = null;
  let dropCancelHook = () => undefined as void;
  let over = false;

  const reset = (notice: AppLoginNotice | null) => {
    if (over) return;
    over = true;
    clearTimeout(timer);
    controller.abort();
    hooks.onReset(notice);
  };

  const poll = async (t: AppLoginTicket, deadline: number, failures: number): Promise<void> => {
    if (signal.aborted) return;
    const left = deadline - Date.now();
    if (left <= 0) return reset("expired");
    let answer: PollAnswer | typeof TIMED_OUT;
    try {
      answer = await withinLimit(pollAppLogin(t, signal), left);
    } catch {
      if (signal.aborted) return;
      if (failures + 1 >= 3) return reset("unavailable");
      timer = setTimeout(() => void poll(t, deadline, failures + 1), POLL_INTERVAL_MS);
      return;
    }
    if (signal.aborted) return;
    if (answer === TIMED_OUT) return reset("expired");
    if (answer.status === "approved" && typeof answer.auth_data === "string" && answer.auth_data !== "") {
      if (hasSession()) return reset(null);
      dropCancelHook();
      over = true;
      hooks.onApproved(answer as PollAnswer & { auth_data: string });
      return;
    }
    if (answer.status === "pending") {
      timer = setTimeout(() => void poll(t, deadline, 0), POLL_INTERVAL_MS);
      return;
    }
    dropCancelHook();
    reset(answer.status === "denied" ? "declined" : "expired");
  };

  void (async () => {
    try {
      const t = await startAppLogin(signal);
      if (signal.aborted) return;
      ticket = t;
      hooks.onTicket(t);
      const deadline = Date.now() + t.expires_in * 1000;
      const onAbort = () => {
        clearTimeout(timer);
        pollAppLogin(t, undefined, true).catch(() => undefined);
      };
      signal.addEventListener("abort", onAbort, { once: true });
      dropCancelHook = () => signal.removeEventListener("abort", onAbort);
      timer = setTimeout(() => void poll(t, deadline, 0), POLL_INTERVAL_MS);
      await openAuthorizePage(t);
    } catch {
      if (!signal.aborted) reset("unavailable");
    }
  })();

  return {
    cancel: () => reset(null),
    /** Opens the authorisation page again; a failure is the caller's to show, the run goes on. */
    async reopen() {
      if (ticket && !over) await openAuthorizePage(ticket);
    },
  };
}
