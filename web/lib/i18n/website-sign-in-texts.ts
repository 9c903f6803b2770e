import type { Catalogue } from "./locales";

// The sign-in-by-code block of the landing page.
const en = {
  hint: "Sign in on the website and enter this code within 5 minutes. Only approve your own request.",
  open: "Open website",
  cancel: "Cancel",
  declined: "Sign-in declined",
  expired: "Code expired. Please start again.",
  unavailable: "Website sign-in unavailable. Try again.",
};

export type WebsiteSignInTextKey = keyof typeof en;

export const WebsiteSignInTexts: Catalogue<Record<WebsiteSignInTextKey, string>> = {
  "en-US": en,
  "zh-CN": {
    hint: "请在网站登录，5 分钟内输入此码。仅授权你本人发起的请求。",
    open: "打开授权页面",
    cancel: "取消",
    declined: "已拒绝登录",
    expired: "授权码已过期，请重新发起登录。",
    unavailable: "暂时无法通过网站登录，请重试。",
  },
  "zh-TW": {
    hint: "請在網站登入，5 分鐘內輸入此碼。僅授權你本人發起的請求。",
    open: "開啟授權頁面",
    cancel: "取消",
    declined: "已拒絕登入",
    expired: "授權碼已過期，請重新發起登入。",
    unavailable: "暫時無法透過網站登入，請重試。",
  },
  ja: {
    hint: "サイトでログインし、5 分以内にこのコードを入力してください。ご自身のリクエストのみ承認してください。",
    open: "サイトを開く",
    cancel: "キャンセル",
    declined: "ログインが拒否されました",
    expired: "コードの有効期限が切れました。もう一度やり直してください。",
    unavailable: "サイトでログインできません。もう一度お試しください。",
  },
  ko: {
    hint: "웹사이트에 로그인하고 5분 안에 이 코드를 입력하세요. 본인이 보낸 요청만 승인하세요.",
    open: "웹사이트 열기",
    cancel: "취소",
    declined: "로그인이 거부되었습니다",
    expired: "코드가 만료되었습니다. 다시 시작하세요.",
    unavailable: "웹사이트 로그인을 사용할 수 없습니다. 다시 시도하세요.",
  },
  ru: {
    hint: "Войдите на сайте и введите этот код в течение 5 минут. Подтверждайте только свой запрос.",
    open: "Открыть сайт",
    cancel: "Отмена",
    declined: "Вход отклонён",
    expired: "Срок действия кода истёк. Начните заново.",
    unavailable: "Вход через сайт недоступен. Попробуйте ещё раз.",
  },
};
