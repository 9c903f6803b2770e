import { describe, expect, it } from "vitest";
import { CommerceOfferTexts } from "@/lib/i18n/commerce-offer-texts";
import { StoreTexts, TrafficPickerTexts } from "@/lib/i18n/store-texts";

// The wording these catalogues must keep, as the service's texts stand; the
// shape rules (six locales, same keys, placeholders) are the catalogue test's.
describe("store, traffic picker and offer texts keep their wording", () => {
  it.each([
    ["zh-CN", "title", "商品中心"],
    ["zh-CN", "createFailed", "无法确认订单是否创建，请重试原请求。"],
    ["zh-CN", "alreadyPending", "已有订单等待支付，请从订单记录继续。"],
    ["zh-CN", "testMode", "沙箱结账，不会实际扣款"],
    ["en-US", "title", "Store"],
    ["en-US", "createFailed", "Could not confirm the order. Retry the existing request."],
    ["en-US", "offerChanged", "The offer has changed. Review the current price before ordering."],
    ["en-US", "outOfStock", "Sold out. Check the store again after stock is replenished."],
    ["en-US", "paymentUnavailable", "This payment method is unavailable. Choose another method or try again later."],
    ["en-US", "recoverHelp", "Recover the previous order request before starting a new one."],
    ["en-US", "resuming", "Recover checkout"],
    ["en-US", "creating", "Creating order…"],
    ["en-US", "testMode", "Sandbox checkout, No real payment"],
  ] as const)("store %s %s", (locale, key, text) => {
    expect(StoreTexts[locale][key]).toBe(text);
  });

  it("gives the picker's next-level line both numbers in every locale", () => {
    expect(TrafficPickerTexts["en-US"].next).toBe("Add {n} GiB for {p} / GiB on the entire order");
    for (const texts of Object.values(TrafficPickerTexts)) expect(texts.next).toMatch(/\{n\}.*\{p\}/);
  });

  it.each([
    ["panelUsage", "Adds to your current plan’s total allowance. Existing usage still counts."],
    ["cutoffPassed", "This billing cycle has ended. Refresh the store for a new quote."],
    ["cutoffUnavailable", "Checkout is unavailable until the billing cycle cutoff can be confirmed."],
    ["calendarDuration", "Plan duration (calendar months)"],
    ["opening", "Opening…"],
  ] as const)("offer %s", (key, text) => {
    expect(CommerceOfferTexts["en-US"][key]).toBe(text);
  });
});
