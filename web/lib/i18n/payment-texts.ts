import type { Catalogue } from "./locales";

const en = {
  /** The plan checkout, when the PPanel payment methods cannot be read. */
  paymentMethodsFailed: "Could not load payment methods",
  /** Label of the card entry. */
  card: "Stripe card details",
  unavailable: "Stripe card payment is unavailable on this panel or page. Choose another payment method.",
  copy: "Copy",
  copied: "Copied",
  copyManually: "Copy manually",
  /** The accessible name of the drawn payment code. */
  qrLabel: "Payment QR code",
} as const;

type PaymentTextsShape = { readonly [K in keyof typeof en]: string };

/** Texts of the plan checkout and the order page beyond the main catalogue: the card entry and the copy buttons. */
export const PaymentTexts: Catalogue<PaymentTextsShape> = {
  "en-US": en,
  "zh-CN": {
    paymentMethodsFailed: "无法加载支付方式",
    card: "Stripe 银行卡信息",
    unavailable: "此面板或页面无法使用 Stripe 银行卡支付，请选择其他支付方式。",
    copy: "复制",
    copied: "已复制",
    copyManually: "请手动复制",
    qrLabel: "支付二维码",
  },
  "zh-TW": {
    paymentMethodsFailed: "無法載入付款方式",
    card: "Stripe 信用卡資訊",
    unavailable: "此面板或頁面無法使用 Stripe 信用卡付款，請選擇其他付款方式。",
    copy: "複製",
    copied: "已複製",
    copyManually: "請手動複製",
    qrLabel: "付款 QR 碼",
  },
  ja: {
    paymentMethodsFailed: "支払い方法を読み込めませんでした",
    card: "Stripe カード情報",
    unavailable: "このパネルまたはページでは Stripe カード決済を利用できません。別の支払い方法を選択してください。",
    copy: "コピー",
    copied: "コピーしました",
    copyManually: "手動でコピーしてください",
    qrLabel: "支払い用 QR コード",
  },
  ko: {
    paymentMethodsFailed: "결제 수단을 불러올 수 없습니다",
    card: "Stripe 카드 정보",
    unavailable: "이 패널 또는 페이지에서는 Stripe 카드 결제를 사용할 수 없습니다. 다른 결제 수단을 선택하세요.",
    copy: "복사",
    copied: "복사됨",
    copyManually: "직접 복사하세요",
    qrLabel: "결제 QR 코드",
  },
  ru: {
    paymentMethodsFailed: "Не удалось загрузить способы оплаты",
    card: "Данные карты Stripe",
    unavailable: "Оплата картой Stripe недоступна на этой панели или странице. Выберите другой способ оплаты.",
    copy: "Копировать",
    copied: "Скопировано",
    copyManually: "Скопируйте вручную",
    qrLabel: "QR-код для оплаты",
  },
};
