import { describe, expect, it } from "vitest";
import { GuestCheckoutTexts } from "@/lib/i18n/guest-checkout-texts";
import { supportedLocales } from "@/lib/i18n/locales";

// The rows the guest checkout quotes, byte for byte, in English and simplified Chinese.
const quoted: [string, string, string][] = [
  ["title", "Buy a subscription", "购买订阅"],
  ["unavailable", "Guest checkout is unavailable for this plan.", "此套餐暂未开放游客购买。"],
  ["failed", "We couldn't complete the request. Check the order again before paying.", "请求未完成。付款前请先查询原订单。"],
  ["rejected", "This order could not be created. Refresh the quote or log in if the email already has an account.", "订单创建失败。请刷新报价，或使用已有账号登录。"],
  ["missing", "This recovery code has no available order.", "此恢复码没有可查询的订单。"],
  ["pay", "Open {gateway} checkout", "打开 {gateway} 付款页"],
  ["confirmed", "Payment received. Contact support with your order number.", "已收到付款，请联系站点客服并提供订单号。"],
  ["review", "This order requires review. Give support your order number and keep the recovery code private.", "订单需要人工核对。请向站点客服提供订单号并保管好恢复码。"],
  ["preparing_payment", "Preparing your payment", "正在准备付款"],
  ["awaiting_payment", "Awaiting payment", "等待付款"],
  ["confirming_payment", "Checking for payment", "正在核对付款"],
  ["activating", "Payment received. Activating your subscription…", "已收到付款，正在开通套餐…"],
  ["completed", "Your subscription is active", "套餐已开通"],
  ["closed", "This payment order has closed", "付款订单已关闭"],
  ["codeHint", "Save this code to check your order from another device. Keep it private.", "请保存恢复码以便换设备查单，并妥善保管。"],
  ["gmpayHint", "Use the network and token initially shown by GMPAY. Switching either may require manual payment verification.", "请按 GMPAY 付款页最初显示的网络和币种付款。更换网络或币种后，可能需要人工核对到账。"],
];

describe("guest checkout texts", () => {
  it.each(quoted)("%s reads as quoted", (key, en, zh) => {
    expect(GuestCheckoutTexts["en-US"][key as keyof (typeof GuestCheckoutTexts)["en-US"]]).toBe(en);
    expect(GuestCheckoutTexts["zh-CN"][key as keyof (typeof GuestCheckoutTexts)["zh-CN"]]).toBe(zh);
  });

  it("holds the Part's key list in every locale", () => {
    const keys = "checkoutTitle currentOrder title account quote agree terms submit login restore code codeHint check busy unavailable failed rejected missing pay returnHint confirmed gmpayHint review preparing_payment awaiting_payment confirming_payment activating completed closed fresh restorePrompt".split(" ");
    for (const locale of supportedLocales) expect(Object.keys(GuestCheckoutTexts[locale]).sort(), locale).toEqual([...keys].sort());
  });
});
