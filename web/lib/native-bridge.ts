// The page's side of the bridge to the desktop shell.
//
// Contract with the shell (the shell injects both globals into every page it
// shows, as a user script that runs at document start, before any page script):
//
//   window.__QUORVEL_DESKTOP__ = true
//       Marks the page as shown by the desktop shell. Absent (or anything but
//       true) means an ordinary browser.
//
//   window.__QUORVEL_BRIDGE__ = {
//     invoke(command: string, args: object): Promise<unknown>
//         Calls one of the shell's commands. Resolves with the command's JSON
//         reply; rejects with the back end's error text (a string, or an Error
//         whose message is that text).
//     registerCallback(fn: (event: {event, id, payload}) => void): number
//         Keeps fn in the injected script's own table and returns its id.
//     unregisterCallback(id: number): void
//         Forgets the callback; later deliveries to it are dropped.
//     listen(event: string, target: string | null, callbackId: number): Promise<number>
//         Asks the shell's event service to deliver `event` (from the window
//         with label `target`, or from every source when null) to the
//         callback. Resolves with the listener id once the shell has accepted.
//     unlisten(event: string, listenerId: number): Promise<void>
//         Drops the listener.
//     deliver(callbackId: number, event: {event, id, payload}): void
//         Called by the shell (by evaluating a script in the page) to hand one
//         event to one callback; `payload` is the event's JSON payload.
//   }
//
// The page never calls deliver itself; it is listed so that the shell and the
// test doubles agree on the whole object.

import { useSyncExternalStore } from "react";

export type Platform = "ios" | "android" | "macos" | "windows";

export interface BridgeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export interface ShellBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  registerCallback(fn: (event: BridgeEvent) => void): number;
  unregisterCallback(id: number): void;
  listen(event: string, target: string | null, callbackId: number): Promise<number>;
  unlisten(event: string, listenerId: number): Promise<void>;
  deliver(callbackId: number, event: BridgeEvent): void;
}

declare global {
  interface Window {
    __QUORVEL_DESKTOP__?: boolean;
    __QUORVEL_BRIDGE__?: ShellBridge;
  }
}

export interface ListenOptions {
  /** Deliver only events of the window with this label; every source when absent. */
  target?: string;
}

export type StopListening = () => Promise<void>;

export function inDesktopShell(): boolean {
  return typeof window !== "undefined" && window.__QUORVEL_DESKTOP__ === true;
}

function shellBridge(): ShellBridge {
  const bridge = typeof window !== "undefined" ? window.__QUORVEL_BRIDGE__ : undefined;
  if (!inDesktopShell() || !bridge) throw new Error("Desktop shell unavailable");
  return bridge;
}

export function invokeCommand<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return shellBridge().invoke(name, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

export async function listenEvent<T = unknown>(
  name: string,
  handler: (event: BridgeEvent<T>) => void,
  options: ListenOptions = {},
): Promise<StopListening> {
  const bridge = shellBridge();
  const callbackId = bridge.registerCallback(handler as (event: BridgeEvent) => void);
  let listenerId: number;
  try {
    listenerId = await bridge.listen(name, options.target ?? null, callbackId);
  } catch (error) {
    bridge.unregisterCallback(callbackId);
    throw error;
  }
  let stopped = false;
  return async () => {
    if (stopped) return;
    stopped = true;
    bridge.unregisterCallback(callbackId);
    await bridge.unlisten(name, listenerId);
  };
}

/**
 * Stops a listener through the promise that `listenEvent` gave, so that a
 * page leaving before the shell accepted its listener still removes it once it
 * exists. Failures of the set-up or of the stop are ignored.
 */
export function stopListening(pending: Promise<StopListening>): void {
  pending.then((stop) => stop()).catch(() => undefined);
}

export function detectPlatform(userAgent?: string): Platform {
  const ua = (userAgent ?? (typeof navigator !== "undefined" ? navigator.userAgent : "")).toLowerCase();
  if (ua.includes("iphone") || ua.includes("ipad") || ua.includes("ipod")) return "ios";
  if (ua.includes("android")) return "android";
  if (ua.includes("macintosh") || ua.includes("mac os x")) return "macos";
  return "windows";
}

/**
 * Whether the user agent is one whose shell relays service requests and shows
 * the desktop-only rows: "Macintosh", "Windows NT" or "Android" (case as
 * written). A Linux user agent counts as well when the page runs inside the
 * desktop shell, because on Linux that shell is this client's desktop shell
 * and serves the same commands as the Windows one. Every test for a desktop
 * user agent goes through here.
 */
export function desktopUserAgent(userAgent?: string): boolean {
  const ua = userAgent ?? (typeof navigator !== "undefined" ? navigator.userAgent : "");
  if (ua.includes("Macintosh") || ua.includes("Windows NT") || ua.includes("Android")) return true;
  return inDesktopShell() && ua.includes("Linux");
}

const noSubscription = () => () => undefined;
const prerenderedPlatform = (): Platform | null => null;

/** The platform for a component: null while pre-rendered, then fixed for the page's life. */
export function usePlatform(): Platform | null {
  return useSyncExternalStore<Platform | null>(noSubscription, () => detectPlatform(), prerenderedPlatform);
}
