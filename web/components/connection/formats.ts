// Number formats of the connection pages.

const units = ["B", "KB", "MB", "GB", "TB"];
const NONE = "–";

/** Bytes in steps of 1024 with one decimal above plain bytes; values below one byte stay in bytes. */
export function formatBytes(value: number | null | undefined): string {
  if (typeof value !== "number" || !Number.isFinite(value)) return NONE;
  let index = 0;
  while (index < units.length - 1 && value >= 1024 ** (index + 1)) index++;
  if (index === 0) return value + " B";
  return (value / 1024 ** index).toFixed(1) + " " + units[index];
}

/** Bytes per second. */
export function formatRate(value: number | null | undefined): string {
  return formatBytes(value) + "/s";
}

const two = (n: number) => String(n).padStart(2, "0");

/** Seconds as hours:minutes:seconds; hours go past 24. */
export function formatDuration(seconds: number | null | undefined): string {
  if (typeof seconds !== "number" || !Number.isFinite(seconds)) return NONE;
  const total = Math.max(0, Math.floor(seconds));
  return [Math.floor(total / 3600), Math.floor(total / 60) % 60, total % 60].map(two).join(":");
}

export type LatencyTone = "good" | "fair" | "poor";

/** Green below 200 ms, amber below 350 ms, red otherwise and for a time-out. */
export function latencyTone(latency: number | "timeout"): LatencyTone {
  if (latency === "timeout") return "poor";
  if (latency < 200) return "good";
  if (latency < 350) return "fair";
  return "poor";
}
