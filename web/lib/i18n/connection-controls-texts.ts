import type { Catalogue } from "./locales";

const en = {
  plan: "Subscription",
  group: "Outbound group",
  cached: "Connect using validated cache",
} as const;

type ConnectionControlsTextsShape = { readonly [K in keyof typeof en]: string };

/** Labels of the subscription and group choosers and the cached connect of the connection controls. */
export const ConnectionControlsTexts: Catalogue<ConnectionControlsTextsShape> = {
  "en-US": en,
  "zh-CN": { plan: "连接套餐", group: "主要出口组", cached: "使用已校验的缓存配置连接" },
  "zh-TW": { plan: "連線方案", group: "主要出口群組", cached: "使用已驗證的快取設定連線" },
  ja: { plan: "接続プラン", group: "送信グループ", cached: "検証済みのキャッシュ設定で接続" },
  ko: { plan: "연결 요금제", group: "아웃바운드 그룹", cached: "검증된 캐시 설정으로 연결" },
  ru: { plan: "Подписка для подключения", group: "Группа выхода", cached: "Подключиться по проверенной копии настроек" },
};
