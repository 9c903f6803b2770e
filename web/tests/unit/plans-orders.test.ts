import { describe, expect, it } from "vitest";
import { recordPanelCalls } from "../support/panel-calls";
import { cycleLabel, discountPercent, fullPrice, matchesFilter, readPlanContent, stockBadge, textOn } from "@/components/plans/plan-rules";
import { AppTexts } from "@/lib/i18n/app-texts";
import {
  classifyCheckout,
  collectOrders,
  collectPPanelOrders,
  createOrder,
  fetchPaymentMethods,
  fetchStripeKey,
  handlingFee,
  orderStatusLabel,
  orderTypeName,
  payableAmount,
  startCheckout,
  type PanelOrder,
  type PaymentMethod,
} from "@/lib/panel/orders";
import { couponDiscount, firstCycle, mapPPanelPlan, type Plan } from "@/lib/panel/plans";

const calls = recordPanelCalls();

const names = AppTexts["en-US"].dashboard.plans.cycles;

describe("plan prices and labels", () => {
  const ppanel = mapPPanelPlan({ id: 1, unit_price: 1000, unit_time: "Month", discount: [{ quantity: 3, discount: 90 }, { quantity: 12, discount: 80 }] });

  it("a PPanel plan of 1000 with {3: 90} and {12: 80} costs 1000, 2700 and 9600, labelled in months", () => {
    expect([ppanel.month_price, ppanel.quarter_price, ppanel.half_year_price, ppanel.year_price]).toEqual([1000, 2700, 9600, null]);
    expect((["month_price", "quarter_price", "half_year_price"] as const).map((k) => cycleLabel(ppanel, k, names, "en-US"))).toEqual(["1 mth", "3 mths", "12 mths"]);
    expect(cycleLabel({ ...ppanel, ppanel_unit_time: "Week" }, "quarter_price", names, "en-US")).toBe("3 Week");
    expect(cycleLabel(ppanel, "reset_price", names, "en-US")).toBe("Traffic reset pack");
  });

  it("PPanel marks show what the share leaves off and the struck-through full price", () => {
    expect(["month_price", "quarter_price", "half_year_price"].map((k) => discountPercent(ppanel, k as never, false))).toEqual([null, 10, 20]);
    expect(fullPrice(ppanel, "quarter_price")).toBe(3000);
    expect(fullPrice(ppanel, "month_price")).toBeNull();
  });

  const xboard = { id: 2, show: 1, month_price: 1000, year_price: 9600, onetime_price: null, reset_price: null } as unknown as Plan;
  it.each([
    [true, "year_price", 20],
    [false, "year_price", null],
    [true, "month_price", null],
  ])("calculated marks shown=%s: %s carries %j", (shown, key, mark) => {
    expect(discountPercent(xboard, key as never, shown)).toBe(mark);
  });

  it.each([
    [{ capacity_limit: null }, { kind: "unlimited" }],
    [{ capacity_limit: 0 }, { kind: "soldOut" }],
    [{ capacity_limit: -2 }, { kind: "soldOut" }],
    [{ capacity_limit: 3 }, { kind: "few", count: 3 }],
    [{ capacity_limit: 5 }, { kind: "left", count: 5 }],
  ])("stock %j shows %j", (over, badge) => {
    expect(stockBadge({ ...xboard, ...over } as Plan)).toEqual(badge);
  });

  it("a reset pack alone is listed under All only and is the shown cycle", () => {
    const reset = { id: 3, show: 1, reset_price: 500 } as unknown as Plan;
    expect([matchesFilter(reset, "all"), matchesFilter(reset, "recurring"), matchesFilter(reset, "oneTime")]).toEqual([true, false, false]);
    expect(firstCycle(reset)).toBe("reset_price");
    expect(firstCycle({ ...reset, onetime_price: 100 } as Plan)).toBe("onetime_price");
  });

  it.each([
    [{ name: "c", type: 2, value: 15 }, 999, 149],
    [{ name: "c", type: 1, value: 300 }, 999, 300],
    [{ name: "c", type: 3, value: 300 }, 999, 0],
  ])("coupon %j on %i takes off %i", (coupon, price, off) => {
    expect(couponDiscount(coupon, price)).toBe(off);
  });

  it("reads content as a feature list, HTML or text", () => {
    expect(readPlanContent('[{"feature":"Fast","support":true},{"feature":"Slow"},{"isrecommand":"true"}]')).toEqual({
      kind: "features",
      features: [{ feature: "Fast", support: true }, { feature: "Slow", support: false }],
      recommended: true,
    });
    expect(readPlanContent("<p>Hi</p>").kind).toBe("html");
    expect(readPlanContent("[]")).toEqual({ kind: "text", text: "[]" });
    expect(readPlanContent("a < b and c > d")).toEqual({ kind: "text", text: "a < b and c > d" });
  });

  it("chooses the text colour by contrast", () => {
    expect([textOn("#B8F3E5"), textOn("#16a34a".replace("16a34a", "1e293b"))]).toEqual(["#000000", "#ffffff"]);
  });
});

describe("checkout replies of the Xboard family", () => {
  const qr2332 = "x".repeat(2332);
  it.each<[string, unknown, unknown]>([
    ["type 1 with an https page", { type: 1, data: "https://pay.example.test/p?x=1" }, { type: 1, data: "https://pay.example.test/p?x=1" }],
    ["no type, an https text", { data: "https://pay.example.test/" }, { type: 1, data: "https://pay.example.test/" }],
    ["an http page", { type: 1, data: "http://pay.example.test/" }, null],
    ["a blank inside the page", { type: 1, data: "https://pay.example.test/a b" }, null],
    ["user info in the page", { type: 1, data: "https://u:p@pay.example.test/" }, null],
    ["a page under checkout_url of the data object", { data: { type: "1", checkout_url: " https://pay.example.test/c " } }, { type: 1, data: "https://pay.example.test/c" }],
    ["type -1 and true", { type: -1, data: true }, { type: 2, data: "" }],
    ["type 2 and \"1\"", { type: "2", data: "1" }, { type: 2, data: "" }],
    ["type -1 and false", { type: -1, data: false }, null],
    ["type 0 and a qrcode field", { type: 0, data: { qrcode: "weixin://pay/1" } }, { type: 0, data: "weixin://pay/1" }],
    ["a 2,331-byte QR text", { type: 0, data: qr2332.slice(1) }, { type: 0, data: qr2332.slice(1) }],
    ["a 2,332-byte QR text", { type: 0, data: qr2332 }, null],
    ["a javascript: QR text", { type: 0, data: "JavaScript:alert(1)" }, null],
    ["a data: QR text", { type: 0, data: "data:text/html,x" }, null],
    ["a control character", { type: 0, data: "pay\u0007" }, null],
    ["an unknown type", { type: 5, data: "https://pay.example.test/" }, null],
  ])("%s", (_name, reply, session) => {
    expect(classifyCheckout(reply)).toEqual(session);
  });
});

describe("fees", () => {
  const order = (over: Partial<PanelOrder>): PanelOrder => ({ trade_no: "T", status: 0, type: 1, plan_id: 1, total_amount: 1000, created_at: 0, ...over });
  const method = (over: Partial<PaymentMethod>): PaymentMethod => ({ id: 1, name: "m", payment: "x", icon: null, fee_mode: 0, handling_fee_fixed: null, handling_fee_percent: null, ...over });

  it.each<[string, Partial<PanelOrder>, Partial<PaymentMethod>, boolean, number]>([
    ["2.5 % + 0.30 on 10.00", {}, { handling_fee_percent: 2.5, handling_fee_fixed: 30 }, false, 55],
    ["a fee on PPanel", {}, { handling_fee_percent: 2.5 }, true, 0],
    ["nothing to pay", { total_amount: 0 }, { handling_fee_fixed: 30 }, false, 0],
    ["a paid order keeps the panel's fee", { status: 3, handling_amount: 12 }, { handling_fee_fixed: 30 }, false, 12],
    ["0.1 % on 0.05 rounds to nothing", { total_amount: 5 }, { handling_fee_percent: 0.1 }, false, 0],
  ])("%s", (_name, over, m, ppanel, fee) => {
    expect(handlingFee(order(over), method(m), ppanel)).toBe(fee);
  });

  it("the payable amount is the total and the fee", () => {
    expect(payableAmount(order({}), 55)).toBe(1055);
    expect(payableAmount(order({ total_amount: -5 }), 0)).toBe(0);
  });

  it("labels statuses and types", () => {
    const texts = AppTexts["en-US"].dashboard.orders;
    expect([orderStatusLabel({ status: 2, ppanel_status_detail: "failed" }, texts), orderStatusLabel({ status: 2, ppanel_status_detail: "unknown" }, texts), orderStatusLabel({ status: 3 }, texts), orderStatusLabel({ status: 8 }, texts)]).toEqual(["Failed", "Unknown", "Completed", "Unknown"]);
    expect([1, 2, 3, 4, 9, 5].map(orderTypeName)).toEqual(["new", "renew", "upgrade", "reset", "deposit", "unknown"]);
  });
});

describe("collecting PPanel orders", () => {
  const o = (n: string) => ({ order_no: n, status: 1 });
  const pages = (list: Record<number, unknown | (() => unknown)>) => {
    const read: number[] = [];
    const reader = async (page: number) => {
      read.push(page);
      const v = list[page];
      if (typeof v === "function") return (v as () => unknown)();
      if (v === undefined) throw new Error("page " + page + " missing");
      return v;
    };
    return { read, reader };
  };
  const keys = (r: { orders: PanelOrder[] }) => r.orders.map((x) => x.trade_no);

  it("two pages that add up, then page 1 read again: complete", async () => {
    const p = pages({ 1: { list: [o("a"), o("b")], total: 3 }, 2: { list: [o("c")], total: 3 } });
    const r = await collectPPanelOrders(p.reader);
    expect(r).toMatchObject({ complete: true, failed: false });
    expect(keys(r)).toEqual(["a", "b", "c"]);
    expect(p.read).toEqual([1, 2, 1]);
  });

  it.each<[string, Record<number, unknown>, { complete: boolean; failed: boolean }, string[]]>([
    ["one page holding all", { 1: { list: [o("a")], total: 1 } }, { complete: true, failed: false }, ["a"]],
    ["page 2 repeats an order of page 1", { 1: { list: [o("a"), o("b")], total: 3 }, 2: { list: [o("b"), o("c")], total: 3 } }, { complete: false, failed: false }, ["a", "b", "c"]],
    ["page 1 changes before the re-read", { 1: { list: [o("a"), o("b")], total: 3 }, 2: { list: [o("c")], total: 3 } }, { complete: false, failed: true }, ["a", "b", "c"]],
    ["a first page without total", { 1: { list: [o("a")] } }, { complete: false, failed: false }, ["a"]],
    ["a total that is not an exact integer", { 1: { list: [o("a")], total: 1.5 } }, { complete: false, failed: false }, []],
    ["a page that adds nothing", { 1: { list: [o("a")], total: 4 }, 2: { list: [], total: 4 } }, { complete: false, failed: false }, ["a"]],
    ["page 2 fails", { 1: { list: [o("a")], total: 4 } }, { complete: false, failed: true }, ["a"]],
    ["the total moves on page 2", { 1: { list: [o("a")], total: 2 }, 2: { list: [o("b")], total: 3 } }, { complete: false, failed: false }, ["a", "b"]],
  ])("%s", async (name, list, outcome, expected) => {
    let reads = 0;
    const changing: Record<number, unknown> = { ...list };
    if (name.startsWith("page 1 changes")) changing[1] = () => (reads++ === 0 ? list[1] : { list: [o("b"), o("a")], total: 3 });
    const r = await collectPPanelOrders(pages(changing).reader);
    expect(r).toMatchObject(outcome);
    expect(keys(r)).toEqual(expected);
  });

  it("a failing first page passes its failure on; the page limit stops early", async () => {
    await expect(collectPPanelOrders(pages({}).reader)).rejects.toThrow("page 1 missing");
    const p = pages({ 1: { list: [o("a")], total: 5 }, 2: { list: [o("b")], total: 5 } });
    expect(await collectPPanelOrders(p.reader, { pageLimit: 1 })).toMatchObject({ complete: false });
    expect(p.read).toEqual([1]);
  });

  it("a cancel between pages ends the walk", async () => {
    const controller = new AbortController();
    const p = pages({ 1: () => (controller.abort(), { list: [o("a")], total: 3 }) });
    await expect(collectPPanelOrders(p.reader, { signal: controller.signal })).rejects.toThrow("Aborted");
  });

  it("Xboard family: the list is whole only for its three board types", async () => {
    calls.answer = () => ({ data: { data: [{ trade_no: "x" }] } });
    for (const [b, complete] of [["Xboard", true], ["V3Board", true], ["wyxboard", true], ["v2board", false]] as const) {
      calls.board = b;
      expect(await collectOrders()).toMatchObject({ complete, orders: [{ trade_no: "x" }] });
    }
    calls.answer = () => ({ data: "nope" });
    await expect(collectOrders()).rejects.toThrow("ORDER_RESPONSE_INVALID");
  });
});

describe("order operations by family", () => {
  it("Xboard payment methods keep only positive exact integer ids", async () => {
    calls.board = "Xboard";
    calls.answer = () => ({ data: [{ id: "7", name: "a" }, { id: 0 }, { id: "x" }, { id: 2.5 }] });
    expect((await fetchPaymentMethods()).data.map((m) => m.id)).toEqual([7]);
    calls.answer = () => ({ data: {} });
    await expect(fetchPaymentMethods()).rejects.toThrow("INVALID_PAYMENT_METHODS");
  });

  it("PPanel purchase takes the given method or the first, and refuses without one", async () => {
    calls.board = "PPanel";
    let methods: unknown[] = [{ id: 4, platform: "alipay" }, { id: 5, platform: "balance" }];
    calls.answer = (path) => (path.includes("payment/methods") ? { code: 200, data: { list: methods } } : { code: 200, data: { order_no: "N9" } });
    expect(await createOrder({ plan_id: 3, period: "month_price", coupon_code: "SAVE" })).toBe("N9");
    expect(JSON.parse(calls.sent.at(-1)!.options.body)).toEqual({ subscribe_id: 3, payment: 4, quantity: 1, coupon: "SAVE" });
    await createOrder({ plan_id: 3, period: "quarter_price", quantity: 3, payment_id: 5 });
    expect(JSON.parse(calls.sent.at(-1)!.options.body)).toEqual({ subscribe_id: 3, payment: 5, quantity: 3 });
    methods = [];
    await expect(createOrder({ plan_id: 3, period: "month_price" })).rejects.toThrow("PPanel has no available payment method");
  });

  it.each<[string, unknown, unknown]>([
    ["url", { type: "url", checkout_url: "https://pay.example.test/x" }, { type: 1, data: "https://pay.example.test/x" }],
    ["qr", { type: "qr", checkout_url: "alipays://pay?x" }, { type: 0, data: "alipays://pay?x" }],
    ["balance", { type: "balance" }, { type: 2, data: "" }],
    ["an http url", { type: "url", checkout_url: "http://pay.example.test/x" }, "PPanel did not return a usable payment session"],
    ["a script-like qr", { type: "qr", checkout_url: "javascript:alert(1)" }, "PPanel did not return a usable payment session"],
  ])("PPanel checkout %s", async (_name, payment, outcome) => {
    calls.board = "PPanel";
    calls.answer = () => ({ code: 200, data: { payment } });
    const run = startCheckout({ trade_no: "A/1", method: 4 });
    if (typeof outcome === "string") await expect(run).rejects.toThrow(outcome);
    else expect(await run).toEqual(outcome);
    expect(calls.sent[0].path).toBe("/v2/public/orders/A%2F1/checkout");
    expect(calls.sent[0].options.body).toBe("{}");
  });

  it("Xboard checkout sends the card token and refuses an unusable reply", async () => {
    calls.board = "Xboard";
    calls.answer = () => ({ type: 1, data: "https://pay.example.test/" });
    expect(await startCheckout({ trade_no: "T1", method: 3, token: "tok_abc" })).toEqual({ type: 1, data: "https://pay.example.test/" });
    expect(calls.sent[0].options.body).toBe("trade_no=T1&method=3&token=tok_abc");
    calls.answer = () => ({ type: 1, data: "http://pay.example.test/" });
    await expect(startCheckout({ trade_no: "T1", method: 3 })).rejects.toThrow("INVALID_CHECKOUT_RESPONSE");
  });

  it.each([
    ["pk_test_51Abc", true],
    ["pk_live_Z9", true],
    ["sk_test_51Abc", false],
    ["pk_test_51A-bc", false],
    ["pk_test_", false],
  ])("publishable key %j accepted: %s", async (key, accepted) => {
    calls.board = "Xboard";
    calls.answer = () => ({ data: key });
    if (accepted) expect(await fetchStripeKey(2)).toBe(key);
    else await expect(fetchStripeKey(2)).rejects.toThrow();
  });
});
