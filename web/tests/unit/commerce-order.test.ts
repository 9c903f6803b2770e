import { describe, expect, it } from "vitest";
import { deliveryMarkdown, type MdNode } from "@/lib/commerce/delivery-markdown";
import { dragOpens, dragProgress, revealedResult, securePaymentUrl, trafficPackView, validCandidate } from "@/lib/commerce/order";
import { CommerceOrderTexts, commerceState } from "@/lib/i18n/commerce-order-texts";

/** Every text a tree would show, in order, with markers for what is not plain text. */
function flat(nodes: MdNode[]): string {
  return nodes
    .map((n) => {
      switch (n.kind) {
        case "text":
          return n.text;
        case "br":
          return "⏎";
        case "rule":
          return "—rule—";
        case "code":
          return (n.block ? "[block " : "[code ") + n.text + "]";
        case "list":
          return n.items.map((i) => "•" + flat(i)).join("");
        case "link":
          return "{" + flat(n.children) + (n.address === null ? "" : " " + n.address) + "}";
        default:
          return n.kind + "(" + flat(n.children) + ")";
      }
    })
    .join("|");
}

/** Kinds used anywhere in a tree. */
function kinds(nodes: MdNode[]): Set<string> {
  const out = new Set<string>();
  const walk = (list: MdNode[]) =>
    list.forEach((n) => {
      out.add(n.kind);
      if ("children" in n) walk(n.children);
      if (n.kind === "list") n.items.forEach(walk);
    });
  walk(nodes);
  return out;
}

describe("delivered code Markdown", () => {
  it.each([
    ["plain paragraph with a kept line break", "Code: ABC\nValid once", "paragraph(Code: ABC|⏎|Valid once)"],
    ["heading of any level", "### Your key", "heading(Your key)"],
    ["nested emphasis", "**bold _and em_** ~~gone~~", "paragraph(strong(bold |em(and em))| |del(gone))"],
    ["lists keep their order and start", "3. three\n4. four", "•three•four"],
    ["block quote and rule", "> quoted\n\n---", "quote(paragraph(quoted))|—rule—"],
    ["code span and block become chips", "Use `K-1`\n\n```\nK-2\n```", "paragraph(Use |[code K-1])|[block K-2]"],
    ["character references read as text", "a &amp; b &lt;c&gt; \\*", "paragraph(a & b <c> |*)"],
    ["code keeps its source", "`&amp;<b>`", "paragraph([code &amp;<b>])"],
  ])("%s", (_name, source, shown) => {
    expect(flat(deliveryMarkdown(source))).toBe(shown);
  });

  it.each([
    ["raw HTML block", "<script>alert(1)</script>", "<script>alert(1)</script>"],
    ["inline HTML", "a <img src=x onerror=alert(1)> b", "paragraph(a |<img src=x onerror=alert(1)>| b)"],
    ["image shows its description only", "![the key](https://tracker.example/p.png)", "paragraph(the key)"],
    ["javascript link is text with its address", "[open](javascript:alert(1))", "paragraph({open javascript:alert(1)})"],
    ["link whose text is its address", "<https://a.example/x>", "paragraph({https://a.example/x})"],
    ["table stays source", "| a |\n|---|\n| 1 |", "| a |\n|---|\n| 1 |"],
    ["reference definition stays source", "[r]: https://x.example", "[r]: https://x.example"],
  ])("hostile or unknown: %s", (_name, source, shown) => {
    const tree = deliveryMarkdown(source);
    expect(flat(tree)).toBe(shown);
    // The tree has no node that could load or follow anything.
    expect([...kinds(tree)].every((k) => ["text", "paragraph", "link", "br", "code", "strong", "em"].includes(k))).toBe(true);
  });

  it("shows nesting deeper than 20 levels as its source", () => {
    const tree = deliveryMarkdown(">".repeat(30) + " deep");
    let depth = 0;
    let node: MdNode | undefined = tree[0];
    while (node && node.kind === "quote") {
      depth++;
      node = node.children[0];
    }
    expect(depth).toBe(20);
    expect(node).toEqual({ kind: "text", text: ">".repeat(10) + " deep" });
  });
});

it.each([
  ["ordersAll", "All"],
  ["ordersOther", "Other"],
  ["nativeFailed", "Some orders are unavailable. Panel history could not be loaded."],
  ["commerceFailed", "Some orders are unavailable. Proxy history could not be loaded."],
  ["nativePartial", "The panel returned a partial order history."],
  ["retry", "Retry"],
  ["loading", "Loading…"],
  ["payment", "Payment"],
  ["fulfillment", "Fulfillment"],
  ["checkoutCode", "Delivery contents"],
  ["checkoutCodeRevoked", "This code was withdrawn from your order."],
  ["detailFailed", "This order is unavailable."],
  ["backToOrders", "Back to orders"],
  ["nextEligible", "Next check-in"],
  ["orderDetails", "Order details"],
  ["refreshOrder", "Refresh order"],
  ["openPayment", "Open payment page"],
  ["paymentPreparing", "The payment page is being prepared. Refresh the order to check again."],
  ["openFailed", "Could not open the system browser. Try again."],
  ["viewOrders", "View orders"],
] as const)("commerce order text %s is %j", (key, quote) => {
  expect(CommerceOrderTexts["en-US"][key]).toBe(quote);
});

describe("commerce states", () => {
  const en = CommerceOrderTexts["en-US"];
  it.each([
    ["pending", "Pending", "warning"],
    ["paid", "Paid", "success"],
    ["closed", "Closed", "neutral"],
    ["refunded", "Refunded", "neutral"],
    ["partial_refund", "Partially refunded", "warning"],
    ["not_started", "Not started", "neutral"],
    ["processing", "In progress", "warning"],
    ["completed", "Completed", "success"],
    ["fulfilled", "Completed", "success"],
    ["retrying", "Retrying", "warning"],
    ["needs_review", "Needs review", "warning"],
    ["disputed", "Disputed", "error"],
    ["chargeback", "Chargeback", "error"],
    ["none", "None", "neutral"],
    [null, "None", "neutral"],
    [undefined, "None", "neutral"],
    ["toString", "—", "neutral"],
    ["PAID", "—", "neutral"],
    [3, "—", "neutral"],
  ])("%j reads %s (%s)", (state, text, tone) => {
    expect(commerceState(en, state)).toEqual({ text, tone });
  });
});

describe("payment link", () => {
  it.each([
    ["https://pay.example/checkout?id=1", "https://pay.example/checkout?id=1"],
    ["HTTPS://Pay.Example/a", "https://pay.example/a"],
    ["http://pay.example/checkout", null],
    ["https://user:pw@pay.example/", null],
    ["https://user@pay.example/", null],
    ["javascript:alert(1)", null],
    ["/relative", null],
    ["", null],
    [null, null],
  ])("%j gives %j", (url, shown) => {
    expect(securePaymentUrl(url)).toBe(shown);
  });
});

describe("traffic pack figures", () => {
  const at = 1_767_000_000_000;
  it.each([
    ["nothing valid", { granted_bytes: -1, cycle_ends_at_ms: 0, current_panel: { remaining_bytes: 5 } }, null],
    ["a closed cycle alone", { cycle_closed: true }, { granted: null, current: null, atDelivery: null, deliveredAt: null, updatedAt: null, cutoff: null, closed: true }],
    [
      "delivery equal to current is not repeated; same second is not an update",
      { granted_bytes: 1024, panel_remaining_at_delivery_bytes: 2048, panel_observed_at_ms: at, current_panel: { remaining_bytes: 2048, observed_at_ms: at + 999 } },
      { granted: 1024, current: 2048, atDelivery: null, deliveredAt: at, updatedAt: null, cutoff: null, closed: false },
    ],
    [
      "a changed balance shows both, with its update time",
      { granted_bytes: 1024, panel_remaining_at_delivery_bytes: 2048, panel_observed_at_ms: at, current_panel: { remaining_bytes: 1000, observed_at_ms: at + 1000 }, cycle_ends_at_ms: at + 5 },
      { granted: 1024, current: 1000, atDelivery: 2048, deliveredAt: at, updatedAt: at + 1000, cutoff: at + 5, closed: false },
    ],
    [
      "a current size without a valid time does not count",
      { panel_remaining_at_delivery_bytes: 7, current_panel: { remaining_bytes: 7, observed_at_ms: 253_402_300_800_000 } },
      { granted: null, current: null, atDelivery: 7, deliveredAt: null, updatedAt: null, cutoff: null, closed: false },
    ],
    ["fractional sizes are not sizes", { granted_bytes: 1.5 }, null],
  ])("%s", (_name, pack, view) => {
    expect(trafficPackView(pack)).toEqual(view);
  });
});

describe("blind box", () => {
  it.each([
    // Width 200 px: a full tear is 90 px to the left.
    [0, 100, 100 - 78.3, 200, 0.87, false],
    [0, 100, 100 - 79.2, 200, 0.88, true],
    [0, 100, 190, 200, 0, false],
    [0.5, 100, 0, 200, 1, true],
    [0.3, 50, 50, 200, 0.3, false],
    [0.4, 0, 100, 0, 0.4, false],
  ])("start %s from x %s to %s on %s px gives %s (opens: %s)", (start, startX, x, width, progress, opens) => {
    const p = dragProgress(start, startX, x, width);
    expect(p).toBeCloseTo(progress, 9);
    expect(dragOpens(p)).toBe(opens);
  });

  it.each([
    [{ state: "revealed", result: { name: "Pro", traffic_bytes: 1, period: "month_price", weight: 1 } }, true],
    [{ state: "revealed", result: { name: "Pro", traffic_bytes: 1, cycle_days: 30 } }, true],
    [{ state: "sealed", result: { name: "Pro", traffic_bytes: 1, cycle_days: 30 } }, false],
    [{ state: "revealed", result: { name: "  ", traffic_bytes: 1, cycle_days: 30 } }, false],
    [{ state: "revealed", result: { name: "Pro", traffic_bytes: 0, cycle_days: 30 } }, false],
    [{ state: "revealed", result: { name: "Pro", traffic_bytes: 1, period: "onetime_price" } }, false],
    [{ state: "revealed", result: { name: "Pro", traffic_bytes: 1, cycle_days: 0, period: "month_price" } }, false],
    [{ state: "revealed" }, false],
    [null, false],
  ])("%j counts as a result: %s", (box: { state: string; result?: unknown } | null, counts) => {
    expect(revealedResult(box) !== null).toBe(counts);
    if (box?.result) expect(validCandidate(box.result)).toBe(counts || box.state !== "revealed");
  });
});
