import type { Catalogue } from "./locales";

const en = {
  current: "Current plan",
  remaining: "Time remaining",
  active: "Active",
  expired: "Expired",
  daysHours: "{days}d {hours}h",
  hoursMinutes: "{hours}h {minutes}m",
} as const;

type PlanStatusTextsShape = { readonly [K in keyof typeof en]: string };

/** Plan status and the short countdown forms (the traffic reset, the plan's remaining time). */
export const PlanStatusTexts: Catalogue<PlanStatusTextsShape> = {
  "en-US": en,
  "zh-CN": {
    current: "当前套餐",
    remaining: "剩余有效期",
    active: "有效",
    expired: "已到期",
    daysHours: "{days} 天 {hours} 小时",
    hoursMinutes: "{hours} 小时 {minutes} 分钟",
  },
  "zh-TW": {
    current: "目前方案",
    remaining: "剩餘時間",
    active: "有效",
    expired: "已過期",
    daysHours: "{days}天 {hours}小時",
    hoursMinutes: "{hours}小時 {minutes}分鐘",
  },
  ja: {
    current: "現在のプラン",
    remaining: "残り時間",
    active: "有効",
    expired: "期限切れ",
    daysHours: "{days}日 {hours}時間",
    hoursMinutes: "{hours}時間 {minutes}分",
  },
  ko: {
    current: "현재 요금제",
    remaining: "남은 시간",
    active: "사용 중",
    expired: "만료됨",
    daysHours: "{days}일 {hours}시간",
    hoursMinutes: "{hours}시간 {minutes}분",
  },
  ru: {
    current: "Текущий план",
    remaining: "Осталось",
    active: "Активна",
    expired: "Истекла",
    daysHours: "{days} д {hours} ч",
    hoursMinutes: "{hours} ч {minutes} мин",
  },
};
