import { describe, expect, it } from "vitest";
import {
  formLocked,
  listTexts,
  mtuFromField,
  rangesValid,
  settingsFromReply,
  settingsToSave,
  splitServerList,
  type CoreSettings,
} from "@/lib/settings/core-settings";

const stored = (): CoreSettings =>
  settingsFromReply({
    stack: "gvisor",
    mtu: 1500,
    ipv6: true,
    allow_lan: true,
    log_level: "warning",
    delay_timeout: 2000,
    future_field: { kept: [1, 2] },
    dns: {
      custom: false,
      mode: "fake-ip",
      nameserver: ["https://1.1.1.1/dns-query", "8.8.8.8"],
      bootstrap: ["1.1.1.1"],
      proxy_nameserver: [],
      direct_nameserver: [],
      future_dns: "x",
    },
  });

describe("server list splitting", () => {
  it.each([
    ["one per line", "1.1.1.1\n8.8.8.8", ["1.1.1.1", "8.8.8.8"]],
    ["CRLF line ends", "1.1.1.1\r\n8.8.8.8\r\n", ["1.1.1.1", "8.8.8.8"]],
    ["blank lines and spaces around", "  1.1.1.1 \r\n\r\n   \n\ttls://dns.example:853  ", ["1.1.1.1", "tls://dns.example:853"]],
    ["only blanks", " \n\r\n", []],
    ["empty", "", []],
    // A lone carriage return is not a line break: the back end refuses the entry in its own words.
    ["a lone CR stays inside the entry", "1.1.1.1\r8.8.8.8", ["1.1.1.1\r8.8.8.8"]],
  ])("%s", (_name, text, entries) => {
    expect(splitServerList(text)).toEqual(entries);
  });

  it("joins the stored lists with line feeds", () => {
    expect(listTexts(stored().dns)).toEqual({
      nameserver: "https://1.1.1.1/dns-query\n8.8.8.8",
      bootstrap: "1.1.1.1",
      proxy_nameserver: "",
      direct_nameserver: "",
    });
  });
});

describe("range check", () => {
  it.each<[string, number, number, boolean]>([
    ["lowest MTU", 1280, 5000, true],
    ["highest MTU", 9000, 1000, true],
    ["MTU 1279", 1279, 5000, false],
    ["MTU 9001", 9001, 5000, false],
    ["fractional MTU", 1500.5, 5000, false],
    ["empty MTU field", mtuFromField(""), 5000, false],
    ["blank MTU field", mtuFromField("  "), 5000, false],
    ["stored 2000 ms time-out", 1500, 2000, true],
    ["time-out 999", 1500, 999, false],
    ["time-out 5001", 1500, 5001, false],
  ])("%s", (_name, mtu, delay_timeout, valid) => {
    expect(rangesValid({ mtu, delay_timeout })).toBe(valid);
  });

  it("reads the MTU field as a number", () => {
    expect(mtuFromField("1400")).toBe(1400);
    expect(mtuFromField("14e2")).toBe(1400);
    expect(Number.isNaN(mtuFromField("abc"))).toBe(true);
  });
});

describe("the record sent back", () => {
  it("keeps unknown fields, allow_lan and a stored 2000 ms time-out when untouched", () => {
    const loaded = stored();
    const edited = { ...loaded, mtu: 1400 };
    const sent = settingsToSave(loaded, edited, listTexts(loaded.dns));
    expect(sent).toEqual({ ...loaded, mtu: 1400 });
    expect(sent.delay_timeout).toBe(2000);
    expect(sent.allow_lan).toBe(true);
    expect(sent.future_field).toEqual({ kept: [1, 2] });
    expect(sent.dns.future_dns).toBe("x");
  });

  it("discards typed lists while custom DNS is off", () => {
    const loaded = stored();
    const texts = { nameserver: "9.9.9.9", bootstrap: "", proxy_nameserver: "1.0.0.1", direct_nameserver: "" };
    const sent = settingsToSave(loaded, loaded, texts);
    expect(sent.dns.nameserver).toEqual(["https://1.1.1.1/dns-query", "8.8.8.8"]);
    expect(sent.dns.proxy_nameserver).toEqual([]);
  });

  it("sends the typed lists, split and trimmed, while custom DNS is on", () => {
    const loaded = stored();
    const edited = { ...loaded, dns: { ...loaded.dns, custom: true, mode: "redir-host" } };
    const texts = { nameserver: " 1.1.1.1 \r\n\r\n 8.8.4.4\r\n", bootstrap: "1.0.0.1", proxy_nameserver: "", direct_nameserver: "\n" };
    const sent = settingsToSave(loaded, edited, texts);
    expect(sent.dns).toEqual({
      ...loaded.dns,
      custom: true,
      mode: "redir-host",
      nameserver: ["1.1.1.1", "8.8.4.4"],
      bootstrap: ["1.0.0.1"],
      proxy_nameserver: [],
      direct_nameserver: [],
    });
  });
});

describe("lock", () => {
  it.each<[string, boolean, boolean, boolean]>([
    ["disconnected", false, false, false],
    ["ready", false, false, false],
    ["failed", false, false, false],
    ["connected", false, false, true],
    ["authorizing", false, false, true],
    ["connecting", false, false, true],
    ["disconnecting", false, false, true],
    ["ready", true, false, true],
    ["ready", false, true, true],
  ])("phase %s, store busy %s, saving %s -> locked %s", (phase, busy, saving, locked) => {
    expect(formLocked({ phase, busy, saving })).toBe(locked);
  });
});
