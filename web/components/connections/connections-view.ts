// The connection list as the page shows it: filtered, sorted and cut into pages.

import type { Locale } from "@/lib/i18n/locales";

export interface ConnectionItem {
  id: string;
  host?: string;
  destination?: string;
  port?: string | number;
  source?: string;
  network?: string;
  kind?: string;
  process?: string;
  rule?: string;
  rule_payload?: string;
  chains?: string[];
  upload?: number;
  download?: number;
  start?: string;
}

export interface ConnectionList {
  items: ConnectionItem[];
  total: number;
  truncated: boolean;
  upload_total?: number;
  download_total?: number;
}

export const emptyConnectionList: ConnectionList = { items: [], total: 0, truncated: false };

export type NetworkFilter = "all" | "tcp" | "udp";
export type SortKey = "download" | "upload" | "start";

export const PAGE_SIZE = 40;

export function filterConnections(items: readonly ConnectionItem[], search: string, network: NetworkFilter, locale: Locale): ConnectionItem[] {
  const needle = search.toLocaleLowerCase(locale);
  return items.filter((item) => {
    if (network !== "all" && String(item.network ?? "").toLowerCase() !== network) return false;
    if (!needle) return true;
    const text = [item.host, item.destination, item.process, item.rule, item.rule_payload, ...(item.chains ?? [])]
      .filter((v) => v !== undefined && v !== null)
      .join(" ")
      .toLocaleLowerCase(locale);
    return text.includes(needle);
  });
}

const time = (text: string | undefined) => {
  if (!text) return NaN;
  return Date.parse(text);
};

/**
 * Largest byte count first; for "start" newest first by the parsed time.
 * Times that do not parse come after the parsed ones, newest (greatest) text
 * first among themselves.
 */
export function sortConnections(items: readonly ConnectionItem[], key: SortKey): ConnectionItem[] {
  const list = [...items];
  if (key === "start") {
    return list.sort((a, b) => {
      const ta = time(a.start);
      const tb = time(b.start);
      const pa = !Number.isNaN(ta);
      const pb = !Number.isNaN(tb);
      if (pa && pb) return tb - ta;
      if (pa !== pb) return pa ? -1 : 1;
      const sa = a.start ?? "";
      const sb = b.start ?? "";
      return sa < sb ? 1 : sa > sb ? -1 : 0;
    });
  }
  return list.sort((a, b) => (Number(b[key]) || 0) - (Number(a[key]) || 0));
}

export function lastPage(count: number, size = PAGE_SIZE): number {
  return Math.max(1, Math.ceil(count / size));
}

export function pageSlice<T>(items: readonly T[], page: number, size = PAGE_SIZE): { page: number; last: number; rows: T[] } {
  const last = lastPage(items.length, size);
  const shown = Math.min(Math.max(1, page), last);
  return { page: shown, last, rows: items.slice((shown - 1) * size, shown * size) };
}

/** The row's title: host, else destination, else the "unavailable" text. */
export function connectionTitle(item: ConnectionItem, unavailable: string): string {
  return item.host || item.destination || unavailable;
}
