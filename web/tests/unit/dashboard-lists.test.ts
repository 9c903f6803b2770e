import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { toast } from "sonner";
import { connectionTitle, filterConnections, pageSlice, sortConnections, type ConnectionItem } from "@/components/connections/connections-view";
import { filterNodes } from "@/components/nodes/nodes-page";
import { pageSpan } from "@/components/kit";
import { ConnectionTexts } from "@/lib/i18n/connection-texts";
import { fillText } from "@/lib/i18n/locales";
import { middlewareClient } from "@/lib/middleware/client";
import { createNoticeStore, hasUnread, isPopupNotice, mapPPanelNotice, takePopupNotice, visibleNotices, type Notice } from "@/lib/notices";
import { fetchOrders, mapPPanelOrder } from "@/lib/panel/orders";
import { fetchPlans, mapPPanelPlan, planDescriptionText } from "@/lib/panel/plans";
import { listTickets, mapPPanelTicket } from "@/lib/panel/tickets";
import { LocalKeys, SessionKeys } from "@/lib/stored-keys";

const paginationText = (page: number, total: number) => fillText(ConnectionTexts["en-US"].pagination, { total, ...pageSpan(page, 40, total) });

describe("connection list view", () => {
  it.each([
    [3, 81, "Total 81, showing 81–81"],
    [1, 81, "Total 81, showing 1–40"],
    [2, 80, "Total 80, showing 41–80"],
    [1, 0, "Total 0, showing 0–0"],
  ])("page %i of %i connections reads %j", (page, total, text) => {
    expect(paginationText(page, total)).toBe(text);
  });

  it("shows the last page when the chosen one is past it", () => {
    const items = Array.from({ length: 81 }, (_, i) => i);
    expect(pageSlice(items, 3)).toMatchObject({ page: 3, last: 3, rows: [80] });
    expect(pageSlice(items.slice(0, 20), 3)).toMatchObject({ page: 1, last: 1 });
    expect(pageSlice([], 1)).toMatchObject({ page: 1, last: 1, rows: [] });
  });

  const item = (over: Partial<ConnectionItem>): ConnectionItem => ({ id: String(Math.random()), ...over });

  it("filters by network in any case and by search over host, destination, process, rule, payload and chains", () => {
    const items = [
      item({ id: "a", network: "TCP", host: "Mail.Example.test" }),
      item({ id: "b", network: "udp", process: "dns-helper" }),
      item({ id: "c", network: "tcp", chains: ["Proxy", "Tokyo İstanbul"] }),
      item({ id: "d", network: "tcp", rule: "DomainSuffix", rule_payload: "corp.test" }),
    ];
    const ids = (list: ConnectionItem[]) => list.map((i) => i.id);
    expect(ids(filterConnections(items, "", "udp", "en-US"))).toEqual(["b"]);
    expect(ids(filterConnections(items, "mail", "tcp", "en-US"))).toEqual(["a"]);
    expect(ids(filterConnections(items, "corp", "all", "en-US"))).toEqual(["d"]);
    expect(ids(filterConnections(items, "tokyo", "all", "en-US"))).toEqual(["c"]);
  });

  it("sorts start times by their parsed value, newest first; times that do not parse follow in text order", () => {
    const items = [
      item({ id: "old", start: "2026-01-15T08:00:00Z" }),
      item({ id: "offset", start: "2026-01-15T10:30:00+02:00" }), // 08:30 UTC
      item({ id: "new", start: "2026-01-15T09:00:00.5Z" }),
      item({ id: "junk-a", start: "garbage a" }),
      item({ id: "junk-b", start: "garbage b" }),
      item({ id: "none" }),
    ];
    expect(sortConnections(items, "start").map((i) => i.id)).toEqual(["new", "offset", "old", "junk-b", "junk-a", "none"]);
    const bytes = [item({ id: "s", download: 5, upload: 9 }), item({ id: "l", download: 50, upload: 1 })];
    expect(sortConnections(bytes, "download").map((i) => i.id)).toEqual(["l", "s"]);
    expect(sortConnections(bytes, "upload").map((i) => i.id)).toEqual(["s", "l"]);
  });

  it("titles a row by host, else destination, else unavailable", () => {
    expect(connectionTitle(item({ host: "h", destination: "d" }), "U")).toBe("h");
    expect(connectionTitle(item({ host: "", destination: "d" }), "U")).toBe("d");
    expect(connectionTitle(item({}), "U")).toBe("U");
  });
});

describe("node search", () => {
  const nodes = [{ name: "HK 01", kind: "vless" }, { name: "İzmir 1", kind: "ss" }, { name: "JP Tokyo", kind: "ss" }];
  it("matches the trimmed text in any case, in the user's locale", () => {
    expect(filterNodes(nodes, "  hk ", "en-US").map((n) => n.name)).toEqual(["HK 01"]);
    expect(filterNodes(nodes, "", "en-US")).toHaveLength(3);
    expect(filterNodes(nodes, "tokyo", "en-US").map((n) => n.name)).toEqual(["JP Tokyo"]);
  });
});

describe("PPanel conversions", () => {
  it("converts a plan's discounts into cycles by position", () => {
    const plan = mapPPanelPlan({ id: 5, name: "P", unit_price: 1000, unit_time: "Month", inventory: -1, discount: [{ quantity: 3, discount: 90 }, { quantity: 12, discount: 80 }] });
    expect([plan.month_price, plan.quarter_price, plan.half_year_price, plan.year_price]).toEqual([1000, 2700, 9600, null]);
    expect(plan.cycle_quantities).toEqual({ month_price: 1, quarter_price: 3, half_year_price: 12 });
    expect(plan.cycle_discounts).toEqual({ month_price: 100, quarter_price: 90, half_year_price: 80 });
    expect(plan.capacity_limit).toBeNull();
    expect(plan.ppanel_unit_time).toBe("Month");
  });

  it("lets discounts without a cycle of their own count, and ignores shares outside 0..100", () => {
    const plan = mapPPanelPlan({ unit_price: 100, inventory: 3, discount: [{ quantity: 0, discount: 95 }, { quantity: -2, discount: 50 }, { quantity: 2.5, discount: 60 }, { quantity: 6, discount: 120 }] });
    // quantities 1 and 6; the −2 entry's 50 applies to every quantity at or above it
    expect(plan.cycle_quantities).toEqual({ month_price: 1, quarter_price: 6 });
    expect([plan.month_price, plan.quarter_price]).toEqual([50, 300]);
    expect(plan.capacity_limit).toBe(3);
    expect(mapPPanelPlan({ name: "free" }).month_price).toBeNull();
  });

  it.each([
    ['{"description":" Fast ","features":[{"label":"A "},{"label":""},{"x":1},{"label":"B"}]}', "Fast\n\nA\n\nB"],
    ["[1,2]", "[1,2]"],
    ["plain text", "plain text"],
    ["", ""],
  ])("description %j reads %j", (raw, text) => {
    expect(planDescriptionText(raw)).toBe(text);
  });

  it.each([
    [1, 0, undefined],
    ["2", 1, undefined],
    [3, 2, undefined],
    ["4", 2, "failed"],
    [5, 3, undefined],
    [7, 2, "unknown"],
    ["12", 2, "unknown"],
  ])("order status %j becomes %i (%s)", (status, shared, detail) => {
    const order = mapPPanelOrder({ order_no: "N1", status });
    expect(order.status).toBe(shared);
    expect(order.ppanel_status_detail).toBe(detail);
  });

  it("converts an order's type, plan, payment and times", () => {
    const seconds = mapPPanelOrder({ order_no: "A", type: 3, created_at: 1_700_000_000, subscribe: { id: 4, name: "Plan", description: '{"description":"d"}' }, payment: { id: 2, name: "Card", platform: "Stripe" }, amount: 999, coupon_discount: 10 });
    const millis = mapPPanelOrder({ order_no: "A", type: 4, created_at: 1_700_000_000_000 });
    expect(seconds).toMatchObject({ trade_no: "A", type: 4, plan_id: 4, plan: { name: "Plan", content: "d" }, payment_id: 2, total_amount: 999, discount_amount: 10, created_at: 1_700_000_000 });
    expect(seconds.payment).toMatchObject({ id: 2, payment: "Stripe", icon: null, fee_mode: 0 });
    expect(millis.type).toBe(9);
    expect(millis.created_at_ms).toBe(seconds.created_at_ms);
    expect(mapPPanelOrder({ order_no: "B" })).toMatchObject({ type: 1, plan_id: 0, plan: null });
  });

  it("maps a ticket's title and times and keeps its own status", () => {
    expect(mapPPanelTicket({ id: 3, title: "Help", status: 1, created_at: 1_700_000_000_000, updated_at: 1_700_000_100 })).toMatchObject({
      id: 3,
      subject: "Help",
      status: 1,
      level: 0,
      created_at: 1_700_000_000,
      updated_at: 1_700_000_100,
    });
  });

  it("maps an announcement's show flag and times", () => {
    expect(mapPPanelNotice({ id: "n", title: "T", show: true, created_at: 1_700_000_000_000 })).toMatchObject({ show: 1, created_at: 1_700_000_000 });
    expect(mapPPanelNotice({ id: "n", show: "0" }).show).toBe(0);
  });
});

describe("list calls by family", () => {
  let board = "";
  let answers: Record<string, unknown> = {};
  beforeEach(() => {
    vi.spyOn(middlewareClient, "init").mockResolvedValue(undefined);
    vi.spyOn(middlewareClient, "getBoardType").mockImplementation(() => board);
    vi.spyOn(middlewareClient, "request").mockImplementation(async (path: string) => answers[path] as never);
    vi.spyOn(toast, "error").mockImplementation(() => 0);
  });
  afterEach(() => {
    answers = {};
  });

  it("PPanel: plans without show or sell are dropped, orders and tickets converted", async () => {
    board = "PPanel";
    answers = {
      "/v1/public/subscribe/list": { code: 200, data: { list: [{ id: 1, show: true, sell: true, unit_price: 10 }, { id: 2, show: false, sell: true }, { id: 3, show: true, sell: false }] } },
      "/v1/public/order/list?page=1&size=100": { code: 200, data: { list: [{ order_no: "X", status: 1 }] } },
      "/v1/public/ticket/list?page=1&size=100": { code: 200, data: { list: [{ id: 1, title: "T", status: 1 }] } },
    };
    expect((await fetchPlans()).data.map((p) => p.id)).toEqual([1]);
    expect((await fetchOrders()).data).toMatchObject([{ trade_no: "X", status: 0 }]);
    expect((await listTickets()).data).toMatchObject([{ subject: "T", status: 1 }]);
  });

  it("Xboard family: the answers as given; the ticket list may be nested", async () => {
    board = "Xboard";
    answers = { "/user/plan/fetch": { data: [{ id: 9 }] }, "/user/ticket/fetch": { data: { data: [{ id: 4 }] } }, "/user/order/fetch": { data: [] } };
    expect((await fetchPlans()).data).toEqual([{ id: 9 }]);
    expect((await listTickets()).data).toEqual([{ id: 4 }]);
    expect((await fetchOrders()).data).toEqual([]);
  });
});

describe("notice store", () => {
  beforeEach(() => {
    localStorage.clear();
    sessionStorage.clear();
  });
  const notice = (id: number | string, created_at: number, extra: Partial<Notice> = {}): Notice => ({ id, title: "t" + id, content: "", show: 1, created_at, ...extra });

  it("keeps visible notices newest first, loads once after a success and again after a failure", async () => {
    expect(visibleNotices([notice(1, 10), notice(2, 30, { show: 0 }), notice(3, 20)]).map((n) => n.id)).toEqual([3, 1]);
    let fail = true;
    let calls = 0;
    const store = createNoticeStore(async () => {
      calls++;
      if (fail) throw new Error("down");
      return [notice(1, 1)];
    });
    await store.load();
    expect(store.getState()).toMatchObject({ failed: true, loaded: false, loading: false });
    fail = false;
    await store.load();
    await store.load();
    expect(calls).toBe(2);
    expect(store.getState()).toMatchObject({ failed: false, loaded: true });
  });

  it("reads and stores read ids as texts; unread clears once every notice is read", async () => {
    localStorage.setItem(LocalKeys.readNotices, JSON.stringify(["1", 2, null]));
    const store = createNoticeStore(async () => [notice(1, 1), notice(2, 2)]);
    await store.load();
    expect(store.getState().readIds).toEqual(["1"]);
    expect(hasUnread(store.getState())).toBe(true);
    store.markRead(2);
    store.markRead(2);
    expect(hasUnread(store.getState())).toBe(false);
    expect(JSON.parse(localStorage.getItem(LocalKeys.readNotices)!)).toEqual(["1", "2"]);
  });

  it("opens only the newest pop-up notice, once per browser session", () => {
    const a = notice("A", 20, { popup: true });
    const b = notice("B", 10, { tags: [" 弹窗 "] });
    expect(isPopupNotice(b)).toBe(true);
    expect(takePopupNotice([a, b])?.id).toBe("A");
    expect(takePopupNotice([a, b])).toBeNull();
    expect(JSON.parse(sessionStorage.getItem(SessionKeys.shownPopupNoticeIds)!)).toEqual(["A"]);
    sessionStorage.setItem(SessionKeys.shownPopupNoticeIds, "{not json");
    expect(takePopupNotice([a, b])?.id).toBe("A");
  });
});
