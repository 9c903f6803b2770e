// The order history's rules: panel and commerce orders in one list, the
// commerce orders read by cursor pages, a linked panel order hidden behind
// its commerce order, the free-text search and the paging. Pure functions
// apart from the two source loaders, which take their calls as arguments.

import { formatMoney } from "@/lib/commerce/money";
import { commerceState, type CommerceOrderTextSet } from "@/lib/i18n/commerce-order-texts";
import { formatPanelAmount } from "@/lib/panel/client";
import { orderStatusLabel, orderTypeName, type CollectedOrders, type CollectOptions, type PanelOrder } from "@/lib/panel/orders";

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);

/** A commerce order as the list reads it (the order page reads more of it). */
export interface CommerceOrder {
  id: string;
  product_name?: unknown;
  product_type?: unknown;
  amount_minor?: unknown;
  currency?: unknown;
  panel_currency?: unknown;
  panel_currency_symbol?: unknown;
  created_at_ms?: unknown;
  created_at?: unknown;
  payment_status?: unknown;
  fulfillment_status?: unknown;
  refund_status?: unknown;
  native_order_link?: unknown;
  [extra: string]: unknown;
}

export type HistoryRow = { source: "native"; order: PanelOrder } | { source: "commerce"; order: CommerceOrder };

export const rowKey = (row: HistoryRow): string => (row.source === "native" ? "native:" + row.order.trade_no : "commerce:" + row.order.id);

export const PAGE_SIZE = 14;
export const COMPACT_PAGE_SIZE = 6;

export const HistoryCodes = {
  paginationInvalid: "COMMERCE_PAGINATION_INVALID",
  sessionChanged: "COMMERCE_SESSION_CHANGED",
  replyInvalid: "COMMERCE_ORDERS_INVALID",
} as const;

// --- creation time --------------------------------------------------------

const MAX_TIME_MS = 8_640_000_000_000_000;

/** Milliseconds of `created_at_ms` (a number or a text of digits), else `created_at` seconds; null unless a non-negative exact integer in range. */
export function creationTimeMs(order: { created_at_ms?: unknown; created_at?: unknown } | null | undefined): number | null {
  if (!order) return null;
  const ms = order.created_at_ms;
  let value: number;
  if (typeof ms === "number") value = ms;
  else if (typeof ms === "string" && /^\d+$/.test(ms)) value = Number(ms);
  else if (typeof order.created_at === "number") value = order.created_at * 1000;
  else return null;
  return Number.isSafeInteger(value) && value >= 0 && value <= MAX_TIME_MS ? value : null;
}

// --- sources ----------------------------------------------------------------

export interface SourceState<T> {
  orders: T[];
  complete: boolean;
  loading: boolean;
  failed: boolean;
}

export const startPanel = (): SourceState<PanelOrder> => ({ orders: [], complete: true, loading: true, failed: false });
export const startCommerce = (): SourceState<CommerceOrder> => ({ orders: [], complete: false, loading: true, failed: false });

export interface PanelLoadDeps {
  collect: (options: CollectOptions) => Promise<CollectedOrders>;
  readAuth: () => string | null;
}

/**
 * One load of the panel orders. A change of account during the load leaves
 * no orders at all, so one user's orders never show under another's.
 */
export async function loadPanelSource(deps: PanelLoadDeps, earlier: PanelOrder[], pageLimit: number | undefined, signal?: AbortSignal): Promise<SourceState<PanelOrder>> {
  const auth = deps.readAuth();
  const same = () => deps.readAuth() === auth;
  try {
    const result = await deps.collect({ signal, pageLimit, isCurrent: () => !signal?.aborted && same() });
    if (!same()) return { orders: [], complete: false, loading: false, failed: true };
    return { orders: result.orders, complete: result.complete, loading: false, failed: result.failed };
  } catch {
    return { orders: same() ? earlier : [], complete: false, loading: false, failed: true };
  }
}

export interface CommerceLoadDeps {
  available: () => Promise<boolean>;
  listPage: (cursor: string | null, signal: AbortSignal) => Promise<unknown>;
  readAuth: () => string | null;
}

export interface CommerceLoad {
  state: SourceState<CommerceOrder>;
  available: boolean;
  /** Why the walk failed, when it did. */
  error?: unknown;
}

/**
 * One load of the commerce orders: the pages one after another by their
 * cursors (the compact form reads the first only). The list is whole only
 * when the last page read says so with a null cursor; a missing or empty
 * cursor ends the walk without that promise, and a cursor seen before would
 * loop, so it fails the walk.
 */
export async function loadCommerceSource(deps: CommerceLoadDeps, earlier: CommerceOrder[], compact: boolean, signal: AbortSignal): Promise<CommerceLoad> {
  const auth = deps.readAuth();
  const same = () => deps.readAuth() === auth;
  let available: boolean | null = null;
  const byId = new Map<string, CommerceOrder>();
  let readAny = false;
  try {
    available = await deps.available();
    if (!available) return { available, state: { orders: [], complete: true, loading: false, failed: false } };
    const seen = new Set<string>();
    let cursor: string | null = null;
    for (;;) {
      let page: unknown;
      try {
        page = await deps.listPage(cursor, signal);
      } catch (error) {
        throw same() ? error : new Error(HistoryCodes.sessionChanged);
      }
      if (!same()) throw new Error(HistoryCodes.sessionChanged);
      if (!isObj(page) || !Array.isArray(page.orders)) throw new Error(HistoryCodes.replyInvalid);
      readAny = true;
      for (const order of page.orders) if (isObj(order) && typeof order.id === "string" && order.id !== "") byId.set(order.id, order as CommerceOrder);
      const next = page.next_cursor;
      if (next === null) return { available, state: { orders: [...byId.values()], complete: true, loading: false, failed: false } };
      if (typeof next !== "string" || next === "" || compact) return { available, state: { orders: [...byId.values()], complete: false, loading: false, failed: false } };
      if (seen.has(next)) throw new Error(HistoryCodes.paginationInvalid);
      seen.add(next);
      cursor = next;
    }
  } catch (error) {
    const orders = !same() || (error instanceof Error && error.message === HistoryCodes.sessionChanged) ? [] : readAny ? [...byId.values()] : earlier;
    return { available: available ?? false, error, state: { orders, complete: false, loading: false, failed: true } };
  }
}

// --- merging ----------------------------------------------------------------

const LINK_KEYS = ["trade_no", "verification"];

/** The trade number a commerce order stands for, when its link has exactly the proper shape. */
export function linkedTradeNo(order: CommerceOrder): string | null {
  const link = order.native_order_link;
  if (!isObj(link)) return null;
  const keys = Object.keys(link).sort();
  if (keys.length !== 2 || keys[0] !== LINK_KEYS[0] || keys[1] !== LINK_KEYS[1]) return null;
  if (link.verification !== "owner_and_scope") return null;
  const no = link.trade_no;
  if (typeof no !== "string" || no !== no.trim()) return null;
  const length = [...no].length;
  return length >= 1 && length <= 200 ? no : null;
}

/** Trade number → the one commerce order linking it; a number linked by two orders is linked to none. */
export function collectLinks(orders: readonly CommerceOrder[]): Map<string, string> {
  const links = new Map<string, string>();
  const shared = new Set<string>();
  for (const order of orders) {
    const no = linkedTradeNo(order);
    if (no === null || shared.has(no)) continue;
    const earlier = links.get(no);
    if (earlier === undefined) links.set(no, order.id);
    else if (earlier !== order.id) {
      links.delete(no);
      shared.add(no);
    }
  }
  return links;
}

const sortTime = (row: HistoryRow) => creationTimeMs(row.order) ?? -1;
const sortId = (row: HistoryRow) => (row.source === "native" ? row.order.trade_no : row.order.id);

/** Both sources in one list, newest first; links are trusted only once every commerce page was read. */
export function mergeRows(panel: readonly PanelOrder[], commerce: SourceState<CommerceOrder>): HistoryRow[] {
  const links = commerce.complete ? collectLinks(commerce.orders) : new Map<string, string>();
  const rows: HistoryRow[] = [];
  const keys = new Set<string>();
  const add = (row: HistoryRow) => {
    const key = rowKey(row);
    if (keys.has(key)) return;
    keys.add(key);
    rows.push(row);
  };
  for (const order of commerce.orders) add({ source: "commerce", order });
  for (const order of panel) if (!links.has(order.trade_no)) add({ source: "native", order });
  return rows.sort((a, b) => {
    const dt = sortTime(b) - sortTime(a);
    if (dt !== 0) return dt;
    if (a.source !== b.source) return a.source === "commerce" ? -1 : 1;
    const ia = sortId(a);
    const ib = sortId(b);
    return ia < ib ? 1 : ia > ib ? -1 : 0;
  });
}

// --- texts of a row -----------------------------------------------------------

export type Tone = "neutral" | "success" | "warning" | "danger";

const noState = (state: unknown) => state === undefined || state === null || state === "" || state === "none";

/** The badge tone of a commerce state word. */
export function stateTone(texts: CommerceOrderTextSet, state: unknown): Tone {
  const tone = commerceState(texts, state).tone;
  return tone === "error" ? "danger" : tone;
}

/** The panel status pill: warning while pending or processing, success once completed, danger when failed. */
export function panelTone(order: Pick<PanelOrder, "status" | "ppanel_status_detail">): Tone {
  if (order.ppanel_status_detail === "failed") return "danger";
  if (order.ppanel_status_detail === "unknown") return "neutral";
  return order.status === 0 || order.status === 1 ? "warning" : order.status === 3 ? "success" : "neutral";
}

export interface RowTexts {
  locale: string;
  /** The panel's currency symbol. */
  symbol: string;
  /** The commerce order texts: the state words and "Other". */
  commerce: CommerceOrderTextSet;
  trafficPacks: string;
  blindBoxes: string;
  digitalProducts: string;
  statuses: readonly string[];
  failedStatus: string;
  unknownStatus: string;
  typeLabels: Record<string, string>;
}

export function rowAmount(row: HistoryRow, texts: Pick<RowTexts, "locale" | "symbol">): string {
  if (row.source === "commerce") return formatMoney(row.order.amount_minor, row.order.currency, texts.locale, row.order);
  return formatPanelAmount(row.order.total_amount, texts.symbol);
}

export function typeLabel(order: PanelOrder, texts: Pick<RowTexts, "typeLabels">): string | null {
  const label = texts.typeLabels[String(order.type)];
  return typeof label === "string" && label !== "" ? label : null;
}

export function rowTitle(row: HistoryRow, texts: Pick<RowTexts, "typeLabels">): string {
  if (row.source === "commerce") return typeof row.order.product_name === "string" && row.order.product_name !== "" ? row.order.product_name : "—";
  return row.order.plan?.name || typeLabel(row.order, texts) || "—";
}

export function categoryName(productType: unknown, texts: Pick<RowTexts, "trafficPacks" | "blindBoxes" | "digitalProducts">): string | null {
  if (productType === "traffic") return texts.trafficPacks;
  if (productType === "blind_box") return texts.blindBoxes;
  if (productType === "digital") return texts.digitalProducts;
  return null;
}

/** The row's link to its order page. */
export function rowHref(row: HistoryRow): string {
  if (row.source === "commerce") return "/dashboard/order/?source=commerce&id=" + encodeURIComponent(row.order.id);
  return "/dashboard/order/?id=" + encodeURIComponent(row.order.trade_no);
}

// --- search -------------------------------------------------------------------

const two = (n: number) => String(n).padStart(2, "0");
const datePattern = /(?<![0-9a-f])(\d{4})(?:年(\d{1,2})月(\d{1,2})日?|([/.-])(\d{1,2})\4(\d{1,2}))(?![0-9a-f])/g;

/** NFKC, lower case, and dates in their written forms as YYYY-MM-DD (not inside runs of hexadecimal digits). */
export function normalizeSearch(text: string): string {
  return text
    .normalize("NFKC")
    .toLowerCase()
    .replace(datePattern, (_all, year: string, cm?: string, cd?: string, _sep?: string, m?: string, d?: string) => `${year}-${two(Number(cm ?? m))}-${two(Number(cd ?? d))}`);
}

function timeTexts(ms: number, locale: string): string[] {
  const d = new Date(ms);
  const ymd = [d.getFullYear(), two(d.getMonth() + 1), two(d.getDate())];
  return [
    new Intl.DateTimeFormat(locale, { dateStyle: "short", timeStyle: "medium" }).format(d),
    ymd.join("-"),
    ymd.join(""),
    [two(d.getHours()), two(d.getMinutes()), two(d.getSeconds())].join(":"),
  ];
}

/** Everything a row can be found by, one item a line. */
export function searchText(row: HistoryRow, texts: RowTexts): string {
  const parts: string[] = [];
  const ms = creationTimeMs(row.order);
  if (ms !== null) parts.push(...timeTexts(ms, texts.locale));
  const zh = texts.locale === "zh-CN";
  const amount = rowAmount(row, texts);
  if (row.source === "commerce") {
    const o = row.order;
    parts.push(o.id);
    if (typeof o.product_name === "string") parts.push(o.product_name);
    parts.push(texts.commerce.ordersOther);
    const category = categoryName(o.product_type, texts);
    if (category) parts.push(category);
    if (typeof o.product_type === "string") parts.push(o.product_type);
    if (typeof o.currency === "string") parts.push(o.currency);
    if (zh && o.product_type === "digital") parts.push("卡密 兑换码");
    const linked = linkedTradeNo(o);
    if (linked) parts.push(linked);
    for (const state of [o.payment_status, o.fulfillment_status, o.refund_status]) {
      if (noState(state)) continue;
      if (typeof state === "string") parts.push(state);
      parts.push(commerceState(texts.commerce, state).text);
    }
    if (o.payment_status === "pending") parts.push(texts.statuses[0]);
    if (zh && o.payment_status === "paid") parts.push("已支付");
  } else {
    const o = row.order;
    parts.push(o.trade_no);
    if (o.plan?.name) parts.push(o.plan.name);
    parts.push(orderStatusLabel(o, texts));
    parts.push(typeLabel(o, texts) ?? orderTypeName(o.type));
    if (o.type === 9) parts.push(zh ? "非套餐" : "Non-plan");
  }
  parts.push(amount);
  parts.push(amount.replace(/[,\s]/g, ""));
  return parts.join("\n");
}

/** The rows whose search text holds every word of the query. */
export function searchRows(rows: readonly HistoryRow[], query: string, texts: RowTexts): HistoryRow[] {
  const words = normalizeSearch(query).split(/\s+/).filter(Boolean);
  if (words.length === 0) return [...rows];
  return rows.filter((row) => {
    const text = normalizeSearch(searchText(row, texts));
    return words.every((w) => text.includes(w));
  });
}

// --- paging -------------------------------------------------------------------

export interface HistoryPage {
  rows: HistoryRow[];
  page: number;
  last: number;
}

/** One page of the rows, the page number kept between 1 and the last page. */
export function pageOf(rows: readonly HistoryRow[], page: number, size: number): HistoryPage {
  const last = Math.max(1, Math.ceil(rows.length / size));
  const p = Math.min(Math.max(1, Math.floor(page) || 1), last);
  return { rows: rows.slice((p - 1) * size, p * size), page: p, last };
}
