import type { Catalogue } from "./locales";

// Texts of the page entrances: pages whose content arrives in a later build
// say so instead of pretending to work.
const en = {
  pending: "This page is not available in this build yet.",
  store: "Store",
  settings: "Settings",
  checkins: "Daily check-in",
  guestCheckout: "Buy a subscription",
  pages: "Pages",
} as const;

type EntranceTextsShape = { readonly [K in keyof typeof en]: string };

export const EntranceTexts: Catalogue<EntranceTextsShape> = {
  "en-US": en,
  "zh-CN": {
    pending: "此页面在当前版本中暂不可用。",
    store: "商品中心",
    settings: "设置",
    checkins: "每日签到",
    guestCheckout: "购买订阅",
    pages: "页面",
  },
  "zh-TW": {
    pending: "此頁面在目前版本中暫不可用。",
    store: "商品中心",
    settings: "設定",
    checkins: "每日簽到",
    guestCheckout: "購買訂閱",
    pages: "頁面",
  },
  ja: {
    pending: "このページはこのビルドではまだ利用できません。",
    store: "ストア",
    settings: "設定",
    checkins: "毎日のチェックイン",
    guestCheckout: "サブスクリプションを購入",
    pages: "ページ",
  },
  ko: {
    pending: "이 페이지는 이번 빌드에서 아직 사용할 수 없습니다.",
    store: "스토어",
    settings: "설정",
    checkins: "매일 출석 체크",
    guestCheckout: "구독 구매",
    pages: "페이지",
  },
  ru: {
    pending: "Эта страница пока недоступна в этой сборке.",
    store: "Магазин",
    settings: "Настройки",
    checkins: "Ежедневная отметка",
    guestCheckout: "Купить подписку",
    pages: "Страницы",
  },
};
