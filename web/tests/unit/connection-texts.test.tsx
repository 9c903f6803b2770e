import { describe, expect, it } from "vitest";
import { meterTone, resetCountdownText } from "@/components/connection/traffic-allowance-card";
import { connectionStatusText } from "@/components/connection/status-text";
import { emptySnapshot, type ConnectionIntent, type CoreStatus, type ResetCountdown } from "@/lib/connection";
import { AppTexts } from "@/lib/i18n/app-texts";
import { ConnectionControlsTexts } from "@/lib/i18n/connection-controls-texts";
import { ConnectionTexts } from "@/lib/i18n/connection-texts";
import type { Locale } from "@/lib/i18n/locales";
import { PlanStatusTexts } from "@/lib/i18n/plan-status-texts";

// The texts the connection side shows exactly as the system words them.
describe("quoted connection texts", () => {
  it.each<[string, Locale, string]>([
    ["desktop", "en-US", "Available in the Quorvel Apps native client"],
    ["loginRequired", "en-US", "Sign in first"],
    ["disconnectFirst", "en-US", "Disconnect before refreshing the subscription or changing these settings"],
    ["subscriptionMissing", "en-US", "No active subscription is available"],
    ["choosePlan", "en-US", "Choose a subscription first"],
    ["expired", "en-US", "Your subscription has expired. Renew it before connecting."],
    ["noUrl", "en-US", "The subscription has no usable configuration URL"],
    ["loadNodes", "en-US", "Load the node list first"],
    ["plan", "en-US", "Subscription"],
    ["operationFailed", "en-US", "Operation failed. Retry and check diagnostics."],
    ["lanSharingOff", "en-US", "LAN sharing is off"],
    ["lanSharingOff", "zh-CN", "局域网共享未开启"],
    ["lanSharingWaiting", "en-US", "Enabled · waiting for connection"],
    ["lanSharingReady", "en-US", "Ready for LAN devices"],
    ["lanHint", "en-US", "Allow other devices on your LAN to use the proxy port. Changing this restarts an active connection."],
    ["servicesReachable", "en-US", "{count} of {total} services reachable"],
    ["servicesReachable", "zh-CN", "{count} / {total} 项服务可连接"],
    ["diagnosticsHint", "en-US", "Checks the exit IP and HTTPS access through this core. HTTP restrictions do not prove account or regional access."],
    ["restricted", "en-US", "HTTP restricted"],
    ["coreOnly", "en-US", "Core running. System proxy and TUN are off."],
    ["noSamples", "en-US", "No traffic samples yet"],
    ["trafficOffline", "en-US", "Not connected"],
    ["coreStopped", "en-US", "Not running"],
    ["copied", "en-US", "Address copied"],
    ["copyFailed", "en-US", "Could not copy the address"],
    ["limited", "en-US", "Showing up to 2,000 connections. Refine the search after traffic decreases."],
    ["pagination", "en-US", "Total {total}, showing {start}–{end}"],
    ["tunReady", "en-US", "TUN ready"],
    ["proxyReady", "en-US", "System proxy ready"],
    ["connectivityPassed", "en-US", "Connectivity check passed"],
    ["connectivityPending", "en-US", "Connectivity not verified"],
    ["stopTesting", "en-US", "Stop testing"],
    ["connectAction", "en-US", "Connect"],
    ["usedTraffic", "en-US", "Used traffic"],
  ])("ConnectionTexts.%s in %s", (key, locale, text) => {
    expect(ConnectionTexts[locale][key as keyof (typeof ConnectionTexts)["en-US"]]).toBe(text);
  });

  it.each<[string, Locale, string]>([
    ["plan", "en-US", "Subscription"],
    ["group", "en-US", "Outbound group"],
    ["cached", "en-US", "Connect using validated cache"],
    ["plan", "zh-CN", "连接套餐"],
    ["group", "zh-CN", "主要出口组"],
    ["cached", "zh-CN", "使用已校验的缓存配置连接"],
  ])("ConnectionControlsTexts.%s in %s", (key, locale, text) => {
    expect(ConnectionControlsTexts[locale][key as keyof (typeof ConnectionControlsTexts)["en-US"]]).toBe(text);
  });

  it("plan status texts in English", () => {
    expect(PlanStatusTexts["en-US"]).toEqual({
      current: "Current plan",
      remaining: "Time remaining",
      active: "Active",
      expired: "Expired",
      daysHours: "{days}d {hours}h",
      hoursMinutes: "{hours}h {minutes}m",
    });
  });

  it("main catalogue texts the widgets show, in English", () => {
    const { connect, nodes, home, menu } = AppTexts["en-US"].dashboard;
    expect([connect.proxyRules, connect.proxyGlobal, connect.proxyDirect]).toEqual(["Rules", "Global", "Direct"]);
    expect([connect.connected, connect.connecting, connect.disconnecting, connect.disconnected]).toEqual(["Connected", "Connecting", "Disconnecting", "Disconnected"]);
    expect([connect.connectingSecure, connect.disconnectingSecure, connect.disconnectedUnsafe, connect.safetyStatus]).toEqual([
      "Establishing secure connection",
      "Disconnecting and restoring network settings…",
      "Disconnected · Network is not protected",
      "Security status",
    ]);
    expect([connect.selectNode, nodes.testLatency, nodes.timeout]).toEqual(["Select node", "Test latency", "Timeout"]);
    expect([home.remainingTraffic, home.nextTrafficReset, home.resetToday, home.usedTraffic, menu.usage]).toEqual([
      "Remaining traffic",
      "Next traffic reset",
      "Today",
      "Used traffic",
      "Usage",
    ]);
  });
});

describe("connection status text", () => {
  const en = ConnectionTexts["en-US"];
  const app = AppTexts["en-US"];
  const connected = (extra: Partial<CoreStatus>): CoreStatus => ({ ...emptySnapshot, phase: "connected", ...extra });
  it.each<[string, CoreStatus, ConnectionIntent, string]>([
    ["TUN, reachable", connected({ tun: true, connectivity: "reachable" }), null, "TUN ready · Connectivity check passed"],
    ["system proxy, unchecked", connected({ system_proxy: true }), null, "System proxy ready · Connectivity not verified"],
    ["routed in direct mode", connected({ system_proxy: true, mode: "direct" }), null, "Direct"],
    ["not routed", connected({}), null, en.coreOnly],
    ["connected with a disconnect under way", connected({ tun: true }), "disconnect", "Disconnecting and restoring network settings…"],
    ["ready with a connect under way", { ...emptySnapshot, phase: "ready" }, "connect", "Establishing secure connection"],
    ["authorizing", { ...emptySnapshot, phase: "authorizing" }, null, "Establishing secure connection"],
    ["failed", { ...emptySnapshot, phase: "failed" }, null, "Disconnected · Network is not protected"],
  ])("%s", (_label, snapshot, intent, text) => {
    expect(connectionStatusText(snapshot, intent, en, app)).toBe(text);
  });
});

describe("reset countdown text", () => {
  it.each<[ResetCountdown | null, Locale, string | null]>([
    [null, "en-US", null],
    [{ days: 0 }, "en-US", "Today"],
    [{ days: 0 }, "zh-CN", AppTexts["zh-CN"].dashboard.home.resetToday],
    [{ days: 3 }, "en-US", "3 days"],
    [{ days: 1 }, "en-US", "1 day"],
    [{ days: 3 }, "ja", "3 日"],
    [{ minutes: 1500 }, "en-US", "1d 1h"],
    [{ minutes: 1440 }, "en-US", "1d 0h"],
    [{ minutes: 1439 }, "en-US", "23h 59m"],
    [{ minutes: 59 }, "en-US", "0h 59m"],
    [{ minutes: 4000 }, "zh-CN", "2 天 18 小时"],
  ])("%j in %s reads %j", (countdown, locale, text) => {
    expect(resetCountdownText(countdown, locale, AppTexts[locale])).toBe(text);
  });
});

describe("traffic meter colour", () => {
  it.each<[number, number, string]>([
    [100, 90, "full"],
    [99.9, 90, "warning"],
    [90, 90, "warning"],
    [89.9, 90, "normal"],
    [80, 80, "warning"],
    [0, 90, "normal"],
    // The threshold is kept between 1 and 100.
    [0.5, 0, "normal"],
    [1, 0, "warning"],
    [99, 250, "normal"],
  ])("%s %% used with the threshold %s is %s", (used, threshold, tone) => {
    expect(meterTone(used, threshold)).toBe(tone);
  });
});
