import { fillText, type Catalogue, type Locale } from "./locales";

// Texts of the dashboard's account reminders.
const en = {
  region: "Account reminders",
  orders: "{count} unpaid orders",
  pay: "Continue payment",
  tickets: "{count} open support tickets",
  support: "View ticket",
  traffic: "{percent}% of traffic used",
  reset: "Buy a traffic reset",
  plans: "View plans",
  dismiss: "Dismiss",
  previous: "Previous reminder",
  next: "Next reminder",
  pause: "Pause reminders",
  resume: "Resume reminders",
  dismissed: "Dismissed",
} as const;

export type ReminderTextsShape = { readonly [K in keyof typeof en]: string };

export const ReminderTexts: Catalogue<ReminderTextsShape> = {
  "en-US": en,
  "zh-CN": {
    region: "账户提醒",
    orders: "{count} 笔待支付订单",
    pay: "继续支付",
    tickets: "{count} 个待处理工单",
    support: "查看工单",
    traffic: "已使用 {percent}% 流量",
    reset: "购买流量重置",
    plans: "查看套餐",
    dismiss: "关闭",
    previous: "上一条提醒",
    next: "下一条提醒",
    pause: "暂停提醒",
    resume: "继续提醒",
    dismissed: "已关闭",
  },
  "zh-TW": {
    region: "帳戶提醒",
    orders: "{count} 筆待付款訂單",
    pay: "繼續付款",
    tickets: "{count} 個待處理工單",
    support: "查看工單",
    traffic: "已使用 {percent}% 流量",
    reset: "購買流量重置",
    plans: "查看方案",
    dismiss: "關閉",
    previous: "上一則提醒",
    next: "下一則提醒",
    pause: "暫停提醒",
    resume: "繼續提醒",
    dismissed: "已關閉",
  },
  ja: {
    region: "アカウントのお知らせ",
    orders: "未払いの注文 {count} 件",
    pay: "支払いを続ける",
    tickets: "対応中のサポートチケット {count} 件",
    support: "チケットを見る",
    traffic: "通信量の {percent}% を使用済み",
    reset: "通信量リセットを購入",
    plans: "プランを見る",
    dismiss: "閉じる",
    previous: "前のお知らせ",
    next: "次のお知らせ",
    pause: "お知らせを一時停止",
    resume: "お知らせを再開",
    dismissed: "閉じました",
  },
  ko: {
    region: "계정 알림",
    orders: "미결제 주문 {count}건",
    pay: "결제 계속하기",
    tickets: "진행 중인 지원 티켓 {count}건",
    support: "티켓 보기",
    traffic: "트래픽 {percent}% 사용",
    reset: "트래픽 초기화 구매",
    plans: "요금제 보기",
    dismiss: "닫기",
    previous: "이전 알림",
    next: "다음 알림",
    pause: "알림 일시 중지",
    resume: "알림 다시 시작",
    dismissed: "닫음",
  },
  ru: {
    region: "Напоминания аккаунта",
    orders: "Неоплаченных заказов: {count}",
    pay: "Продолжить оплату",
    tickets: "Открытых обращений: {count}",
    support: "Открыть обращение",
    traffic: "Использовано {percent}% трафика",
    reset: "Купить сброс трафика",
    plans: "Посмотреть тарифы",
    dismiss: "Скрыть",
    previous: "Предыдущее напоминание",
    next: "Следующее напоминание",
    pause: "Приостановить напоминания",
    resume: "Возобновить напоминания",
    dismissed: "Скрыто",
  },
};

/** The count text of an order or ticket reminder; English says one in the singular. */
export function reminderCountText(kind: "order" | "ticket", count: number, locale: Locale): string {
  if (locale === "en-US" && count === 1) return kind === "order" ? "1 unpaid order" : "1 open support ticket";
  const t = ReminderTexts[locale];
  return fillText(kind === "order" ? t.orders : t.tickets, { count });
}
