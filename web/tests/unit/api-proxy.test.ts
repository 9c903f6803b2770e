import { describe, expect, it } from "vitest";
import {
  failureCode,
  failureKey,
  mayStart,
  panelState,
  pillKey,
  stateHint,
  stateTone,
  switchAllowed,
  testAllowed,
  usable,
  validLatency,
  type ApiProxyOperation,
} from "@/lib/settings/api-proxy";
import type { TransportStatus } from "@/lib/transport/transport";

const base: TransportStatus = { revision: 3, cached: false, enabled: false, configured: true, active: false, available: true, bypassed: false };
const st = (patch: Partial<TransportStatus> = {}): TransportStatus => ({ ...base, ...patch });

describe("derived state", () => {
  it.each<[string, TransportStatus | null, ApiProxyOperation | null, "reloadFailed" | null, string]>([
    ["bypassed wins over everything", st({ bypassed: true, available: false }), "load", "reloadFailed", "direct"],
    ["running load", st(), "load", null, "loading"],
    ["no status yet", null, "reload", null, "loading"],
    ["no status and a failure", null, null, "reloadFailed", "loadFailed"],
    ["failure before any policy", st({ revision: null }), null, "reloadFailed", "loadFailed"],
    ["failure with a policy known", st({ enabled: true }), null, "reloadFailed", "ready"],
    ["not available", st({ available: false, configured: false }), null, null, "unavailable"],
    ["available, not configured", st({ configured: false }), null, null, "missing"],
    ["off on this device", st(), null, null, "off"],
    ["running through the worker", st({ enabled: true, active: true }), null, null, "active"],
    ["on, worker not started yet", st({ enabled: true }), "test", null, "ready"],
  ])("%s", (_name, status, running, failure, state) => {
    expect(panelState({ status, running, failure })).toBe(state);
  });

  it.each([
    ["active", "success", "activeHint"],
    ["ready", "info", "readyHint"],
    ["direct", "info", "localBypass"],
    ["loadFailed", "warning", "reloadFailed"],
    ["loading", "neutral", "loadingHint"],
    ["unavailable", "neutral", "unavailableHint"],
    ["missing", "neutral", "unavailableHint"],
    ["off", "neutral", "offHint"],
  ] as const)("%s: tone %s, hint %s", (state, tone, hint) => {
    expect(stateTone(state)).toBe(tone);
    expect(stateHint(state)).toBe(hint);
  });

  it("reads Saving on the pill while the switch's change runs", () => {
    expect(pillKey("off", "enable")).toBe("saving");
    expect(pillKey("active", "disable")).toBe("saving");
    expect(pillKey("active", "test")).toBe("active");
  });

  it.each<[string, TransportStatus | null, boolean]>([
    ["no status", null, false],
    ["usable", st(), true],
    ["bypassed", st({ bypassed: true }), false],
    ["not configured", st({ configured: false }), false],
    ["not available", st({ available: false }), false],
  ])("usable: %s", (_name, status, expected) => {
    expect(usable(status)).toBe(expected);
  });
});

describe("controls", () => {
  it.each<[string, TransportStatus | null, ApiProxyOperation | null, boolean, boolean]>([
    ["on, idle", st({ enabled: true }), null, true, true],
    ["on, during load", st({ enabled: true }), "load", true, false],
    ["on, during reload", st({ enabled: true }), "reload", true, false],
    ["on, during test", st({ enabled: true }), "test", true, false],
    ["on, while enabling", st({ enabled: true }), "enable", false, false],
    ["on but bypassed: can still be switched off", st({ enabled: true, bypassed: true }), null, true, false],
    ["off, idle and usable", st(), null, true, true],
    ["off, during reload", st(), "reload", false, false],
    ["off, bypassed", st({ bypassed: true }), null, false, false],
    ["off, nothing published", st({ available: false }), null, false, false],
    ["unknown", null, null, false, false],
  ])("%s: switch %s, test %s", (_name, status, running, canSwitch, canTest) => {
    expect(switchAllowed({ status, running })).toBe(canSwitch);
    expect(testAllowed({ status, running })).toBe(canTest);
  });

  it.each<[ApiProxyOperation, ApiProxyOperation | null, boolean]>([
    ["test", null, true],
    ["disable", "reload", true],
    ["disable", "load", true],
    ["disable", "test", true],
    ["disable", "enable", false],
    ["enable", "reload", false],
    ["reload", "test", false],
  ])("%s may start while %s runs: %s", (next, running, allowed) => {
    expect(mayStart(next, running)).toBe(allowed);
  });
});

describe("failure texts", () => {
  it.each<[string, ApiProxyOperation, TransportStatus | null, string]>([
    ["API_PROXY_LOCAL_ORIGIN", "test", st(), "localBypass"],
    ["API_PROXY_SAVE_FAILED", "disable", st({ enabled: false }), "sessionOff"],
    ["API_PROXY_SAVE_FAILED", "disable", st({ enabled: true }), "saveFailed"],
    ["API_PROXY_SAVE_FAILED", "disable", null, "saveFailed"],
    ["API_PROXY_SAVE_FAILED", "enable", st({ enabled: true }), "saveFailed"],
    ["API_PROXY_CONFIG_INVALID", "reload", st(), "invalidNode"],
    ["API_PROXY_START_FAILED", "test", st(), "invalidNode"],
    ["API_PROXY_TEST_TIMEOUT", "test", st(), "timeout"],
    ["API_PROXY_TEST_BUSY", "test", st(), "testBusy"],
    ["API_PROXY_TEST_CANCELLED", "test", st(), "policyChanged"],
    ["API_PROXY_NOT_CONFIGURED", "test", st(), "policyChanged"],
    ["API_PROXY_REQUEST_FAILED", "load", st(), "reloadFailed"],
    ["API_PROXY_TRANSPORT_FAILED", "reload", st(), "reloadFailed"],
    ["API_PROXY_CONFIG_UNAVAILABLE", "test", st(), "reloadFailed"],
    ["API_PROXY_CONFIG_UNAVAILABLE", "enable", st(), "reloadFailed"],
    ["API_PROXY_TEST_FAILED", "test", st(), "testFailed"],
    ["API_PROXY_REQUEST_FAILED", "test", st(), "testFailed"],
    ["API_PROXY_TRANSPORT_FAILED", "enable", st(), "error"],
    ["anything", "disable", st(), "error"],
  ])("%s during %s -> %s", (code, op, status, key) => {
    expect(failureKey(code, op, status)).toBe(key);
  });

  it.each<[unknown, string]>([
    ["API_PROXY_TEST_BUSY", "API_PROXY_TEST_BUSY"],
    [new Error("API_PROXY_START_FAILED"), "API_PROXY_START_FAILED"],
    ["", "API_PROXY_TRANSPORT_FAILED"],
    [new Error(""), "API_PROXY_TRANSPORT_FAILED"],
    [undefined, "API_PROXY_TRANSPORT_FAILED"],
  ])("failure %j carries code %s", (error, code) => {
    expect(failureCode(error)).toBe(code);
  });
});

describe("latency validity", () => {
  it.each<[unknown, boolean]>([
    [0, true],
    [37, true],
    [Number.MAX_SAFE_INTEGER, true],
    [-1, false],
    [1.5, false],
    [Number.MAX_SAFE_INTEGER + 1, false],
    [Number.NaN, false],
    [Infinity, false],
    ["12", false],
    [null, false],
    [undefined, false],
  ])("%j -> %s", (value, valid) => {
    expect(validLatency(value)).toBe(valid);
  });
});
