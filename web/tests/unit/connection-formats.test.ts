import { describe, expect, it } from "vitest";
import { displayPhase } from "@/components/connection/display-phase";
import { formatBytes, formatDuration, formatRate, latencyTone } from "@/components/connection/formats";
import { nodeFlagPath, nodeRegion } from "@/components/connection/node-region";
import { protocolLabel } from "@/components/connection/protocol";
import type { ConnectionIntent } from "@/lib/connection";

describe("displayPhase", () => {
  it.each<[string, ConnectionIntent, string]>([
    ["connected", null, "connected"],
    ["ready", null, "disconnected"],
    ["failed", null, "disconnected"],
    ["disconnected", null, "disconnected"],
    ["connecting", null, "connecting"],
    ["authorizing", null, "connecting"],
    ["disconnecting", null, "disconnecting"],
    ["connected", "connect", "connecting"],
    ["ready", "connect", "connecting"],
    ["disconnecting", "connect", "connecting"],
    ["connected", "disconnect", "disconnecting"],
    ["something new", null, "disconnected"],
  ])("%s with intent %s shows %s", (phase, intent, shown) => {
    expect(displayPhase(phase, intent)).toBe(shown);
  });
});

describe("nodeRegion", () => {
  it.each([
    ["US-West 01", "us"],
    ["JP Tokyo 02", "jp"],
    ["Tokyo3", "jp"],
    ["HKG Premium", null],
    ["HKGx", null],
    ["HK01", "hk"],
    ["[VIP] hk | 1.5x", "hk"],
    ["Premium 100GB", null],
    ["Node 1.5 TB London", "gb"],
    ["UK Manchester", "gb"],
    ["USA Dallas", "us"],
    ["Hong_Kong-IPLC", "hk"],
    ["ＪＰ　大阪", "jp"],
    ["🇸🇬 Premium", "sg"],
    ["🇩🇪 Node", "de"],
    ["香港 01", "hk"],
    ["台灣 HiNet", "tw"],
    ["德國 法蘭克福", "de"],
    ["首尔 BGP", "kr"],
    ["多倫多", "ca"],
    ["巴黎 Paris", "fr"],
    ["荷兰 Amsterdam", "nl"],
    ["Moscow", "ru"],
    ["孟买", "in"],
    ["Sydney AU", "au"],
    ["Frankfurt then Tokyo", "jp"], // patterns go by the table order, not by place in the name
    ["Relay SG then JP", "sg"],
    ["Business", null],
    ["", null],
  ])("%j is %s", (name, code) => {
    expect(nodeRegion(name)?.code ?? null).toBe(code);
  });

  it("places a region on the map grid and names its round flag", () => {
    expect(nodeRegion("Singapore 1")).toEqual({ code: "sg", x: 214, y: 54.56 });
    expect(nodeFlagPath("Tokyo")).toBe("/flag/1x1/jp.svg");
    expect(nodeFlagPath("Mars")).toBeNull();
  });
});

describe("protocol labels", () => {
  it.each([
    ["vless", "VLESS"],
    [" VMess ", "VMess"],
    ["ss", "Shadowsocks"],
    ["Shadowsocks", "Shadowsocks"],
    ["ssr", "ShadowsocksR"],
    ["hy2", "Hysteria2"],
    ["hysteria", "Hysteria"],
    ["tuic", "TUIC"],
    ["WIREGUARD", "WireGuard"],
    ["socks5", "SOCKS5"],
    ["anytls", "AnyTLS"],
    ["mieru", "Mieru"],
    ["Selector", "Selector"],
    ["toString", "toString"],
  ])("%j reads %j", (kind, label) => {
    expect(protocolLabel(kind)).toBe(label);
  });
});

describe("number formats", () => {
  it.each([
    [0, "0 B"],
    [512, "512 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1024 ** 2 * 2.25, "2.3 MB"],
    [1024 ** 3, "1.0 GB"],
    [1024 ** 4 * 3, "3.0 TB"],
    [1024 ** 5, "1024.0 TB"],
    [0.5, "0.5 B"],
    [Number.NaN, "–"],
    [Infinity, "–"],
    [null, "–"],
    [undefined, "–"],
  ])("%s bytes read %j", (value, text) => {
    expect(formatBytes(value)).toBe(text);
  });

  it("writes a rate as bytes per second", () => {
    expect(formatRate(1536)).toBe("1.5 KB/s");
    expect(formatRate(0)).toBe("0 B/s");
  });

  it.each([
    [0, "00:00:00"],
    [59, "00:00:59"],
    [3661, "01:01:01"],
    [90000, "25:00:00"],
    [360000 + 5, "100:00:05"],
    [12.9, "00:00:12"],
  ])("%s seconds read %s", (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });

  it.each([
    [0, "good"],
    [199, "good"],
    [200, "fair"],
    [349, "fair"],
    [350, "poor"],
    ["timeout" as const, "poor"],
  ])("a latency of %s is %s", (latency, tone) => {
    expect(latencyTone(latency)).toBe(tone);
  });
});
