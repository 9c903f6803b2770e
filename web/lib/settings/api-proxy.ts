// What the built-in API proxy panel makes of the back end's transport status:
// its state, tone and hint, which controls it offers, and which text a failed
// operation ends on. Pure functions, so the panel and its tests read the same
// rules.

import type { ApiProxyTextKey } from "@/lib/i18n/api-proxy-texts";
import type { TransportStatus } from "@/lib/transport/transport";

export type ApiProxyOperation = "load" | "reload" | "test" | "enable" | "disable";
export type ApiProxyState = "direct" | "loading" | "loadFailed" | "unavailable" | "missing" | "off" | "active" | "ready";
export type ApiProxyTone = "success" | "info" | "warning" | "neutral";

export interface PanelView {
  status: TransportStatus | null;
  running: ApiProxyOperation | null;
  failure: ApiProxyTextKey | null;
}

/** The service publishes a proxy this device can use, and the origin is not reached directly anyway. */
export function usable(status: TransportStatus | null): status is TransportStatus {
  return status !== null && status.configured && status.available && !status.bypassed;
}

export function panelState({ status, running, failure }: PanelView): ApiProxyState {
  if (status?.bypassed) return "direct";
  if (running === "load") return "loading";
  if (!status || (failure !== null && status.revision === null)) return failure !== null ? "loadFailed" : "loading";
  if (!status.available) return "unavailable";
  if (!status.configured) return "missing";
  if (!status.enabled) return "off";
  if (status.active) return "active";
  return "ready";
}

export function stateTone(state: ApiProxyState): ApiProxyTone {
  if (state === "active") return "success";
  if (state === "ready" || state === "direct") return "info";
  if (state === "loadFailed") return "warning";
  return "neutral";
}

const hints: Record<ApiProxyState, ApiProxyTextKey> = {
  direct: "localBypass",
  unavailable: "unavailableHint",
  missing: "unavailableHint",
  active: "activeHint",
  ready: "readyHint",
  off: "offHint",
  loadFailed: "reloadFailed",
  loading: "loadingHint",
};

export function stateHint(state: ApiProxyState): ApiProxyTextKey {
  return hints[state];
}

/** Operations that switching off may cut short. */
const interruptible = new Set<ApiProxyOperation>(["load", "reload", "test"]);

/** Whether the switch takes a press: off is reachable during a read or a test, on only from a quiet, usable panel. */
export function switchAllowed({ status, running }: Pick<PanelView, "status" | "running">): boolean {
  if (status?.enabled) return running === null || interruptible.has(running);
  return running === null && usable(status);
}

export function testAllowed({ status, running }: Pick<PanelView, "status" | "running">): boolean {
  return running === null && usable(status);
}

/** Whether `next` may start while `running` runs. */
export function mayStart(next: ApiProxyOperation, running: ApiProxyOperation | null): boolean {
  return running === null || (next === "disable" && interruptible.has(running));
}

/** A measured latency counts only as a whole number of milliseconds, zero or more. */
export function validLatency(value: unknown): value is number {
  return typeof value === "number" && Number.isSafeInteger(value) && value >= 0;
}

/** The code a failure carries: the error's message, or the error itself when it is a text; empty means the transport failed. */
export function failureCode(error: unknown): string {
  const text = error instanceof Error ? error.message : typeof error === "string" ? error : String(error ?? "");
  return text === "" ? "API_PROXY_TRANSPORT_FAILED" : text;
}

/** The text key a failed operation ends on; `status` is the status read after it. */
export function failureKey(code: string, op: ApiProxyOperation, status: TransportStatus | null): ApiProxyTextKey {
  switch (code) {
    case "API_PROXY_LOCAL_ORIGIN":
      return "localBypass";
    case "API_PROXY_SAVE_FAILED":
      return op === "disable" && status?.enabled === false ? "sessionOff" : "saveFailed";
    case "API_PROXY_CONFIG_INVALID":
    case "API_PROXY_START_FAILED":
      return "invalidNode";
    case "API_PROXY_TEST_TIMEOUT":
      return "timeout";
    case "API_PROXY_TEST_BUSY":
      return "testBusy";
    case "API_PROXY_TEST_CANCELLED":
    case "API_PROXY_NOT_CONFIGURED":
      return "policyChanged";
  }
  if (op === "load" || op === "reload" || code === "API_PROXY_CONFIG_UNAVAILABLE") return "reloadFailed";
  if (op === "test") return "testFailed";
  return "error";
}

/** The status text of the pill: "Saving" while the switch's change runs. */
export function pillKey(state: ApiProxyState, running: ApiProxyOperation | null): ApiProxyTextKey {
  return running === "enable" || running === "disable" ? "saving" : state;
}
