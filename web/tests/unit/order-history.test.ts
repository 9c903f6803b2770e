import { describe, expect, it } from "vitest";
import {
  collectLinks,
  creationTimeMs,
  HistoryCodes,
  loadCommerceSource,
  loadPanelSource,
  mergeRows,
  normalizeSearch,
  pageOf,
  PAGE_SIZE,
  COMPACT_PAGE_SIZE,
  rowHref,
  rowKey,
  searchRows,
  stateTone,
  type CommerceOrder,
  type HistoryRow,
  type RowTexts,
  type SourceState,
} from "@/components/order-history/history-rules";
import { CommerceOrderTexts } from "@/lib/i18n/commerce-order-texts";
import type { Locale } from "@/lib/i18n/locales";
import { StoreTexts } from "@/lib/i18n/store-texts";
import type { CollectedOrders, PanelOrder } from "@/lib/panel/orders";

const link = (trade_no: unknown, extra: Record<string, unknown> = {}) => ({ verification: "owner_and_scope", trade_no, ...extra });
const commerce = (id: string, fields: Partial<CommerceOrder> = {}): CommerceOrder => ({ id, product_name: "Pack " + id, product_type: "traffic", amount_minor: 1250, currency: "USD", ...fields });
const panel = (trade_no: string, fields: Partial<PanelOrder> = {}): PanelOrder => ({ trade_no, status: 0, type: 1, plan_id: 1, plan: { name: "Monthly" }, total_amount: 1000, created_at: null, ...fields });
const complete = (orders: CommerceOrder[], isComplete = true): SourceState<CommerceOrder> => ({ orders, complete: isComplete, loading: false, failed: false });

const texts = (locale: Locale = "en-US"): RowTexts => ({
  locale,
  symbol: "$",
  commerce: CommerceOrderTexts[locale],
  trafficPacks: StoreTexts[locale].trafficPacks,
  blindBoxes: StoreTexts[locale].blindBoxes,
  digitalProducts: StoreTexts[locale].digitalProducts,
  statuses: ["Pending", "Processing", "Cancelled", "Completed", "Discounted"],
  failedStatus: "Failed",
  unknownStatus: "Unknown",
  typeLabels: { "1": "New", "2": "Renew", "3": "Upgrade", "4": "Reset", "9": "Deposit" },
});

describe("creation time", () => {
  it.each([
    [{ created_at_ms: 1_700_000_000_123 }, 1_700_000_000_123],
    [{ created_at_ms: "1700000000123", created_at: 5 }, 1_700_000_000_123],
    [{ created_at: 1_700_000_000 }, 1_700_000_000_000],
    [{ created_at_ms: 0 }, 0],
    [{ created_at_ms: 8_640_000_000_000_000 }, 8_640_000_000_000_000],
    [{ created_at_ms: 8_640_000_000_000_001 }, null],
    [{ created_at_ms: -1 }, null],
    [{ created_at_ms: 1.5 }, null],
    [{ created_at_ms: "17e11", created_at: 2 }, 2000],
    [{ created_at: "1700000000" }, null],
    [{ created_at: 8_640_000_000_001 }, null],
    [{}, null],
  ])("%j gives %j", (order, ms) => {
    expect(creationTimeMs(order)).toBe(ms);
  });
});

/** A commerce service whose pages are given by cursor ("" for the first). */
function pages(table: Record<string, unknown>, options: { auth?: { value: string | null }; onRead?: (cursor: string | null) => void } = {}) {
  const asked: (string | null)[] = [];
  const auth = options.auth ?? { value: "Bearer a" };
  return {
    asked,
    deps: {
      available: async () => true,
      readAuth: () => auth.value,
      listPage: async (cursor: string | null) => {
        asked.push(cursor);
        options.onRead?.(cursor);
        const page = table[cursor ?? ""];
        if (page instanceof Error) throw page;
        if (page === undefined) throw new Error("no page " + cursor);
        return page;
      },
    },
  };
}

const signal = new AbortController().signal;
const ids = (orders: { id: string }[]) => orders.map((o) => o.id).sort();

describe("commerce cursor walk", () => {
  it("reads every page by its cursor; a later copy of an order replaces the earlier; null ends it complete", async () => {
    const { deps, asked } = pages({
      "": { orders: [commerce("a"), commerce("b")], next_cursor: "c1" },
      c1: { orders: [commerce("b", { product_name: "Newer b" }), commerce("c")], next_cursor: "c2" },
      c2: { orders: [], next_cursor: null },
    });
    const { state, available } = await loadCommerceSource(deps, [], false, signal);
    expect(asked).toEqual([null, "c1", "c2"]);
    expect(available).toBe(true);
    expect(state).toMatchObject({ complete: true, failed: false, loading: false });
    expect(ids(state.orders)).toEqual(["a", "b", "c"]);
    expect(state.orders.find((o) => o.id === "b")?.product_name).toBe("Newer b");
  });

  it.each([
    ["a missing cursor", { orders: [commerce("a")] }],
    ["an empty cursor", { orders: [commerce("a")], next_cursor: "" }],
    ["a cursor that is not a text", { orders: [commerce("a")], next_cursor: 7 }],
  ])("%s ends the walk but leaves the list incomplete", async (_name, last) => {
    const { deps, asked } = pages({ "": { orders: [commerce("z")], next_cursor: "n" }, n: last });
    const { state } = await loadCommerceSource(deps, [], false, signal);
    expect(asked).toEqual([null, "n"]);
    expect(state).toMatchObject({ complete: false, failed: false });
    expect(ids(state.orders)).toEqual(["a", "z"]);
  });

  it("the compact form reads one page: complete only when that page has no next cursor", async () => {
    const more = pages({ "": { orders: [commerce("a")], next_cursor: "n" } });
    const one = await loadCommerceSource(more.deps, [], true, signal);
    expect(more.asked).toEqual([null]);
    expect(one.state).toMatchObject({ complete: false, failed: false });
    const last = pages({ "": { orders: [commerce("a")], next_cursor: null } });
    expect((await loadCommerceSource(last.deps, [], true, signal)).state.complete).toBe(true);
  });

  it("a cursor seen before fails with the pagination code and keeps what was read", async () => {
    const { deps, asked } = pages({
      "": { orders: [commerce("a")], next_cursor: "x" },
      x: { orders: [commerce("b")], next_cursor: "y" },
      y: { orders: [commerce("c")], next_cursor: "x" },
    });
    const result = await loadCommerceSource(deps, [commerce("old")], false, signal);
    expect(asked).toEqual([null, "x", "y"]);
    expect((result.error as Error).message).toBe(HistoryCodes.paginationInvalid);
    expect(result.state).toMatchObject({ complete: false, failed: true, loading: false });
    expect(ids(result.state.orders)).toEqual(["a", "b", "c"]);
    expect(result.available).toBe(true);
  });

  it("a failed page keeps the pages read before it; a failed first page keeps the earlier orders", async () => {
    const later = pages({ "": { orders: [commerce("a")], next_cursor: "n" }, n: new Error("HTTP 500") });
    const kept = await loadCommerceSource(later.deps, [commerce("old")], false, signal);
    expect(kept.state).toMatchObject({ failed: true, complete: false });
    expect(ids(kept.state.orders)).toEqual(["a"]);
    const first = pages({ "": new Error("HTTP 500") });
    const earlier = await loadCommerceSource(first.deps, [commerce("old")], false, signal);
    expect(ids(earlier.state.orders)).toEqual(["old"]);
    expect(earlier.state.failed).toBe(true);
  });

  it("a reply without an order list fails the walk", async () => {
    const { deps } = pages({ "": { next_cursor: null } });
    const result = await loadCommerceSource(deps, [], false, signal);
    expect(result.state).toMatchObject({ failed: true, complete: false, orders: [] });
  });

  it("a change of account between pages fails with the session code and keeps nothing, not even the earlier orders", async () => {
    const auth = { value: "Bearer a" as string | null };
    const { deps } = pages(
      { "": { orders: [commerce("a")], next_cursor: "n" }, n: { orders: [commerce("b")], next_cursor: null } },
      { auth, onRead: (cursor) => cursor === "n" && (auth.value = "Bearer other") },
    );
    const result = await loadCommerceSource(deps, [commerce("old")], false, signal);
    expect((result.error as Error).message).toBe(HistoryCodes.sessionChanged);
    expect(result.state).toMatchObject({ failed: true, complete: false, orders: [] });
  });

  it("unavailable commerce is an empty, complete source; an unanswered availability counts as unavailable", async () => {
    const off = await loadCommerceSource({ available: async () => false, readAuth: () => "a", listPage: async () => ({}) }, [], false, signal);
    expect(off).toMatchObject({ available: false, state: { orders: [], complete: true, failed: false } });
    const broken = await loadCommerceSource(
      {
        available: async () => {
          throw new Error("config down");
        },
        readAuth: () => "a",
        listPage: async () => ({}),
      },
      [],
      false,
      signal,
    );
    expect(broken).toMatchObject({ available: false, state: { failed: true, complete: false } });
  });
});

describe("panel source", () => {
  const result = (orders: PanelOrder[], complete = true, failed = false): CollectedOrders => ({ orders, complete, failed });

  it("takes the collected orders with their completeness and passes the page limit and a still-current test", async () => {
    let seen: { pageLimit?: number; current?: boolean } = {};
    const state = await loadPanelSource(
      {
        readAuth: () => "a",
        collect: async (o) => {
          seen = { pageLimit: o.pageLimit, current: o.isCurrent?.() };
          return result([panel("T1")], false, true);
        },
      },
      [],
      1,
    );
    expect(seen).toEqual({ pageLimit: 1, current: true });
    expect(state).toEqual({ orders: [panel("T1")], complete: false, loading: false, failed: true });
  });

  it("a change of account during the load shows nothing and marks the source failed, whether the load ended or threw", async () => {
    for (const ending of ["returns", "throws"]) {
      const auth = { value: "a" };
      const state = await loadPanelSource(
        {
          readAuth: () => auth.value,
          collect: async (o) => {
            auth.value = "b";
            expect(o.isCurrent?.()).toBe(false);
            if (ending === "throws") throw new Error("Aborted");
            return result([panel("T1")]);
          },
        },
        [panel("OLD")],
        undefined,
      );
      expect(state).toMatchObject({ orders: [], failed: true, loading: false });
    }
  });

  it("a failure keeps the earlier orders", async () => {
    const state = await loadPanelSource(
      {
        readAuth: () => "a",
        collect: async () => {
          throw new Error("HTTP 500: down");
        },
      },
      [panel("OLD")],
      undefined,
    );
    expect(state).toMatchObject({ orders: [panel("OLD")], failed: true });
  });
});

describe("links and merging", () => {
  it.each([
    ["the proper link", link("T1"), true],
    ["a third key", link("T1", { note: 1 }), false],
    ["another verification", { verification: "owner", trade_no: "T1" }, false],
    ["no verification", { trade_no: "T1" }, false],
    ["a leading blank", link(" T1"), false],
    ["a trailing line break", link("T1\n"), false],
    ["an empty trade number", link(""), false],
    ["200 characters", link("x".repeat(200)), true],
    ["201 characters", link("x".repeat(201)), false],
    ["200 characters beyond the basic plane", link("😀".repeat(200)), true],
    ["a number", link(17), false],
    ["an array", ["owner_and_scope", "T1"], false],
  ])("%s: the panel order hidden is %s", (_name, native_order_link, hidden) => {
    const rows = mergeRows([panel("T1"), panel("x".repeat(200)), panel("😀".repeat(200)), panel("17")], complete([commerce("c1", { native_order_link })]));
    const shown = rows.filter((r) => r.source === "native").map((r) => (r.order as PanelOrder).trade_no);
    expect(shown.length).toBe(hidden ? 3 : 4);
  });

  it("a trade number linked by two commerce orders is linked to none; one linked twice by the same order stays linked", () => {
    const links = collectLinks([commerce("a", { native_order_link: link("T") }), commerce("b", { native_order_link: link("T") }), commerce("c", { native_order_link: link("U") }), commerce("c", { native_order_link: link("U") }), commerce("d", { native_order_link: link("T") })]);
    expect([...links]).toEqual([["U", "c"]]);
    const rows = mergeRows([panel("T"), panel("U")], complete([commerce("a", { native_order_link: link("T") }), commerce("b", { native_order_link: link("T") })]));
    expect(rows.map(rowKey).sort()).toEqual(["commerce:a", "commerce:b", "native:T", "native:U"]);
  });

  it("links count only when every commerce page was read", () => {
    const orders = [commerce("a", { native_order_link: link("T") })];
    expect(mergeRows([panel("T")], complete(orders, false)).map(rowKey)).toEqual(["commerce:a", "native:T"]);
    expect(mergeRows([panel("T")], complete(orders, true)).map(rowKey)).toEqual(["commerce:a"]);
  });

  it("sorts newest first, no time last, commerce first on equal times, then by id descending", () => {
    const rows = mergeRows(
      [panel("B", { created_at: 100 }), panel("A", { created_at: 100 }), panel("N"), panel("Z", { created_at: 300 })],
      complete([commerce("c-old", { created_at_ms: 100_000 }), commerce("c-none"), commerce("c-new", { created_at_ms: "200000" })]),
    );
    expect(rows.map(rowKey)).toEqual(["native:Z", "commerce:c-new", "commerce:c-old", "native:B", "native:A", "commerce:c-none", "native:N"]);
  });

  it("links rows to their order pages, encoded", () => {
    expect(rowHref({ source: "native", order: panel("20 26/1") })).toBe("/dashboard/order/?id=20%2026%2F1");
    expect(rowHref({ source: "commerce", order: commerce("a/b") })).toBe("/dashboard/order/?source=commerce&id=a%2Fb");
  });
});

describe("search", () => {
  it.each([
    ["2024/5/3", "2024-05-03"],
    ["2024.05.3", "2024-05-03"],
    ["2024-5-03", "2024-05-03"],
    ["2024年5月3日", "2024-05-03"],
    ["2024年12月31", "2024-12-31"],
    ["２０２４／５／３", "2024-05-03"],
    ["PAID", "paid"],
    ["a2024/5/3", "a2024/5/3"],
    ["2024/5/3f", "2024/5/3f"],
    ["12024/5/3", "12024/5/3"],
    ["2024/5-3", "2024/5-3"],
    ["on 2024/5/3, then 2025.1.2", "on 2024-05-03, then 2025-01-02"],
  ])("%j normalises to %j", (input, output) => {
    expect(normalizeSearch(input)).toBe(output);
  });

  const may3 = new Date(2024, 4, 3, 9, 8, 7).getTime();
  const rows: HistoryRow[] = [
    { source: "commerce", order: commerce("c-paid", { payment_status: "paid", fulfillment_status: "fulfilled", created_at_ms: may3 }) },
    { source: "commerce", order: commerce("c-pending", { payment_status: "pending", product_type: "digital", amount_minor: 123456, native_order_link: link("LINKED-1") }) },
    { source: "native", order: panel("T-deposit", { type: 9, plan: null, plan_id: 0, status: 3, total_amount: 5000 }) },
    { source: "native", order: panel("T-failed", { ppanel_status_detail: "failed", status: 2, created_at: Math.floor(may3 / 1000) + 86460 }) },
  ];
  const found = (query: string, locale: Locale = "en-US") => searchRows(rows, query, texts(locale)).map(rowKey);

  it.each([
    ["", ["commerce:c-paid", "commerce:c-pending", "native:T-deposit", "native:T-failed"]],
    ["2024/5/3", ["commerce:c-paid"]],
    ["20240503", ["commerce:c-paid"]],
    ["09:08:07", ["commerce:c-paid"]],
    ["paid 12.50", ["commerce:c-paid"]],
    ["paid 12.51", []],
    ["completed", ["commerce:c-paid", "native:T-deposit"]],
    ["pending", ["commerce:c-pending"]],
    ["1234.56", ["commerce:c-pending"]],
    ["$1,234.56", ["commerce:c-pending"]],
    ["general products", ["commerce:c-pending"]],
    ["traffic", ["commerce:c-paid"]],
    ["linked-1", ["commerce:c-pending"]],
    ["other usd", ["commerce:c-paid", "commerce:c-pending"]],
    ["non-plan deposit", ["native:T-deposit"]],
    ["failed monthly", ["native:T-failed"]],
    ["new", ["native:T-failed"]],
  ])("%j finds %j", (query, keys) => {
    expect(found(query)).toEqual(keys);
  });

  it("in zh-CN general products also answer to their Chinese names, paid orders to 已支付, deposits to 非套餐", () => {
    expect(found("兑换码", "zh-CN")).toEqual(["commerce:c-pending"]);
    expect(found("已支付", "zh-CN")).toEqual(["commerce:c-paid"]);
    expect(found("非套餐", "zh-CN")).toEqual(["native:T-deposit"]);
    expect(found("non-plan", "zh-CN")).toEqual([]);
    expect(found("兑换码")).toEqual([]);
  });

  it("badge tones: the catalogue's error tone is the kit's danger; fulfilled is a success; an unknown state is neutral", () => {
    const en = CommerceOrderTexts["en-US"];
    expect([stateTone(en, "chargeback"), stateTone(en, "fulfilled"), stateTone(en, "pending"), stateTone(en, "lost")]).toEqual(["danger", "success", "warning", "neutral"]);
  });
});

describe("paging", () => {
  const rows = (n: number): HistoryRow[] => Array.from({ length: n }, (_, i) => ({ source: "native", order: panel("T" + i) }));

  it.each([
    [15, PAGE_SIZE, 1, { page: 1, last: 2, count: 14 }],
    [15, PAGE_SIZE, 2, { page: 2, last: 2, count: 1 }],
    [15, PAGE_SIZE, 9, { page: 2, last: 2, count: 1 }],
    [14, PAGE_SIZE, 2, { page: 1, last: 1, count: 14 }],
    [3, PAGE_SIZE, 2, { page: 1, last: 1, count: 3 }],
    [0, PAGE_SIZE, 0, { page: 1, last: 1, count: 0 }],
    [7, COMPACT_PAGE_SIZE, 1, { page: 1, last: 2, count: 6 }],
  ])("%i rows by %i on page %i", (n, size, page, expected) => {
    const shown = pageOf(rows(n), page, size);
    expect({ page: shown.page, last: shown.last, count: shown.rows.length }).toEqual(expected);
  });
});
