// The subscription's traffic allowance and the time to its next reset.

export interface Quota {
  remaining: number;
  usedPercent: number;
}

export interface QuotaSource {
  transfer_enable?: unknown;
  u?: unknown;
  d?: unknown;
}

export interface ResetSource {
  expired_at?: unknown;
  next_reset_at?: unknown;
  reset_day?: unknown;
}

export type ResetCountdown = { minutes: number } | { days: number };

const isFiniteNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

/** Remaining bytes and used share; none when the allowance or the usage is not a usable number. */
export function quotaFromSubscription(record: QuotaSource): Quota | null {
  const used = ((record.u ?? 0) as number) + ((record.d ?? 0) as number);
  const total = record.transfer_enable;
  if (!isFiniteNumber(total) || total <= 0 || !isFiniteNumber(used) || used < 0) return null;
  return { remaining: Math.max(0, total - used), usedPercent: Math.min(100, (used / total) * 100) };
}

/** Time to the next traffic reset at `nowMs`; none once the subscription has run out. */
export function resetCountdown(record: ResetSource, nowMs: number): ResetCountdown | null {
  const expires = isFiniteNumber(record.expired_at) && record.expired_at > 0 ? record.expired_at : null;
  if (expires !== null && expires * 1000 <= nowMs) return null;
  const next = record.next_reset_at;
  if (isFiniteNumber(next) && next > 0) {
    if (expires !== null && next >= expires) return null;
    if (next * 1000 <= nowMs) return null;
    return { minutes: Math.ceil((next * 1000 - nowMs) / 60_000) };
  }
  const day = record.reset_day;
  if (isFiniteNumber(day) && Number.isInteger(day) && day >= 0) return { days: day };
  return null;
}
