// The figures of the usage page, kept apart from the page so that they can be
// checked on their own.

const units = ["B", "KB", "MB", "GB", "TB"];

/**
 * Bytes in steps of 1024 with two decimals. Values below one byte stay in
 * bytes (the unit index never goes below 0) and a negative or non-finite
 * value reads as 0, so a bad panel figure never shows "NaN" or "-Infinity".
 */
export function formatUsageSize(value: number | null | undefined): string {
  if (typeof value !== "number" || !Number.isFinite(value) || value <= 0) return "0 B";
  const index = Math.min(units.length - 1, Math.max(0, Math.floor(Math.log(value) / Math.log(1024))));
  return (value / 1024 ** index).toFixed(2) + " " + units[index];
}

export interface UsageSums {
  used: number;
  total: number;
  remaining: number;
  percent: number;
}

const count = (value: unknown): number => {
  const n = typeof value === "string" && value.trim() !== "" ? Number(value) : value;
  return typeof n === "number" && Number.isFinite(n) && n > 0 ? n : 0;
};

export function usageSums(record: { u?: unknown; d?: unknown; transfer_enable?: unknown }): UsageSums {
  const used = count(record.u) + count(record.d);
  const total = count(record.transfer_enable);
  return {
    used,
    total,
    remaining: Math.max(total - used, 0),
    percent: total === 0 ? 0 : Math.min((used / total) * 100, 100),
  };
}

/** The multiplier of a log entry: the trimmed text as a number; 1 when empty, not finite or negative. */
export function serverRate(value: unknown): number {
  const text = value === null || value === undefined ? "" : String(value).trim();
  if (text === "") return 1;
  const n = Number(text);
  return Number.isFinite(n) && n >= 0 ? n : 1;
}

export interface TrafficRow {
  recordAt: number;
  upload: number;
  download: number;
  rate: number;
  deducted: number;
}

/**
 * The log newest first. With the server-rate column the real upload and
 * download are shown; without it both are scaled so that the row adds up to
 * what was deducted.
 */
export function trafficRows(log: readonly unknown[], showServerRate: boolean): TrafficRow[] {
  const rows = log
    .filter((e): e is Record<string, unknown> => !!e && typeof e === "object")
    .map((e) => {
      const upload = count(e.u);
      const download = count(e.d);
      const rate = serverRate(e.server_rate);
      const deducted = Math.round((upload + download) * rate);
      const recordAt = count(e.record_at);
      if (showServerRate) return { recordAt, upload, download, rate, deducted };
      const shownUpload = Math.round(upload * rate);
      return { recordAt, upload: shownUpload, download: deducted - shownUpload, rate, deducted };
    });
  return rows.sort((a, b) => b.recordAt - a.recordAt);
}

/** "{alive} / {limit}" when a limit is set, else the devices online; 0 when absent. */
export function onlineDevices(alive: unknown, limit: unknown): string {
  const a = count(alive);
  const l = count(limit);
  return l > 0 ? `${a} / ${l}` : String(a);
}
