import { describe, expect, it } from "vitest";
import { meterTone } from "@/components/connection";
import { formatUsageSize, onlineDevices, serverRate, trafficRows, usageSums } from "@/components/usage/usage-rules";

describe("usage sizes in steps of 1024 with two decimals", () => {
  it.each([
    [0, "0 B"],
    [null, "0 B"],
    [undefined, "0 B"],
    [0.5, "0.50 B"],
    [-5, "0 B"],
    [Number.NaN, "0 B"],
    [Number.POSITIVE_INFINITY, "0 B"],
    [1023, "1023.00 B"],
    [1024, "1.00 KB"],
    [1536, "1.50 KB"],
    [1024 ** 3 * 2.5, "2.50 GB"],
    [1024 ** 4 * 2, "2.00 TB"],
    [1024 ** 5 * 3, "3072.00 TB"],
  ])("%s bytes read %s", (value, text) => {
    expect(formatUsageSize(value as number)).toBe(text);
  });
});

describe("usage sums", () => {
  it.each([
    ["nothing allowed", { u: 10, d: 20, transfer_enable: 0 }, { used: 30, total: 0, remaining: 0, percent: 0 }],
    ["over the allowance", { u: 80, d: 40, transfer_enable: 100 }, { used: 120, total: 100, remaining: 0, percent: 100 }],
    ["a part used", { u: 30, d: 10, transfer_enable: 200 }, { used: 40, total: 200, remaining: 160, percent: 20 }],
    ["absent figures", {}, { used: 0, total: 0, remaining: 0, percent: 0 }],
  ])("%s", (_name, record, sums) => {
    expect(usageSums(record)).toEqual(sums);
  });

  it.each([
    [0, 90, "normal"],
    [79.9, 80, "normal"],
    [80, 80, "warning"],
    [99.9, 90, "warning"],
    [100, 90, "full"],
    [0.5, 0, "normal"],
    [1, 0, "warning"],
  ])("%s %% used with the threshold %s is %s", (percent, threshold, tone) => {
    expect(meterTone(percent, threshold)).toBe(tone);
  });
});

describe("traffic log rows", () => {
  it.each([
    ["", 1],
    ["  ", 1],
    [null, 1],
    ["1.5", 1.5],
    [" 2 ", 2],
    [0.8, 0.8],
    ["-1", 1],
    ["abc", 1],
    ["Infinity", 1],
    [0, 0],
  ])("server rate %j counts as %s", (value, rate) => {
    expect(serverRate(value)).toBe(rate);
  });

  const log = [
    { record_at: 100, u: 100, d: 101, server_rate: "1.5" },
    { record_at: 300, u: "2048", d: "bad", server_rate: "" },
    { record_at: 200, u: -5, d: 10, server_rate: 2 },
    null,
  ];

  it("shows the real figures newest first with the server-rate column", () => {
    expect(trafficRows(log, true)).toEqual([
      { recordAt: 300, upload: 2048, download: 0, rate: 1, deducted: 2048 },
      { recordAt: 200, upload: 0, download: 10, rate: 2, deducted: 20 },
      { recordAt: 100, upload: 100, download: 101, rate: 1.5, deducted: 302 },
    ]);
  });

  it("scales upload and download to add up to the deducted total without it", () => {
    const rows = trafficRows(log, false);
    expect(rows.map((r) => [r.upload, r.download, r.deducted])).toEqual([
      [2048, 0, 2048],
      [0, 20, 20],
      [150, 152, 302],
    ]);
  });
});

describe("online devices", () => {
  it.each([
    [2, 5, "2 / 5"],
    [2, null, "2"],
    [undefined, 3, "0 / 3"],
    [undefined, undefined, "0"],
  ])("%s online of %s", (alive, limit, text) => {
    expect(onlineDevices(alive, limit)).toBe(text);
  });
});
