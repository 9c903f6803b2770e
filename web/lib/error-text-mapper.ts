import { toast } from "sonner";
import { ApiProxyTexts } from "@/lib/i18n/api-proxy-texts";
import { ConnectionTexts, type ConnectionTextKey } from "@/lib/i18n/connection-texts";
import { supportedLocales, type Locale } from "@/lib/i18n/locales";
import { LocalKeys, readLocal } from "./stored-keys";

// Errors come from the back end's core operations, from the panel and
// middleware requests and from the UI's own checks, each in its own words.
// Everything shown to the user goes through here and comes out as one short
// sentence of the connection texts in the user's language, or unchanged when
// nothing here knows it.

/** Every text of every locale, mapped to its key; built once. */
const reverseTable: ReadonlyMap<string, ConnectionTextKey> = (() => {
  const table = new Map<string, ConnectionTextKey>();
  for (const locale of supportedLocales) {
    for (const [key, text] of Object.entries(ConnectionTexts[locale]) as [ConnectionTextKey, string][]) {
      table.set(text, key);
    }
  }
  return table;
})();

/** Patterns tried in order, anywhere in the message, ignoring case. */
export const errorRules: ReadonlyArray<readonly [RegExp, ConnectionTextKey]> = [
  [/恢复.*失败|还原.*失败|清理超时|restor.*fail/i, "restoreFailed"],
  [/TUN.*(超时|未就绪|冲突|初始化)|TUN.*initial/i, "tunFailed"],
  [/address already in use|端口.*占用|接口冲突/i, "portConflict"],
  [/DNS.*(失败|未成功|操作)|无法.*DNS/i, "dnsFailed"],
  [/当前系统代理使用身份验证/i, "proxyAuthentication"],
  [/系统代理.*(失败|未成功|响应无效)/i, "proxyFailed"],
  [/没有默认网络|无法识别.*网络服务|无法读取当前网络/i, "noNetwork"],
  [/Invalid (DNS|MTU|TUN|log level|settings)|MTU must|Delay timeout|DNS.*(Invalid|invalid|最多|无效|Too many)|Unsupported DNS/i, "settingsInvalid"],
  [/内核.*(通信|响应|退出|未运行|未连接)|控制接口不可用|辅助进程未就绪/i, "coreUnavailable"],
  [/TUN service.*(not become ready|still installed)|Cannot (stage|prepare|install|update|remove).*service|service operation.*failed/i, "serviceFailed"],
  [/Data provided to an operation.*requirements|OperationError|DataError/i, "unknownError"],
  [/^Request failed$/i, "networkFailed"],
  [/Failed to load payment methods/i, "paymentLoadFailed"],
  [/Failed to load tickets|Failed to load data/i, "loadFailed"],
  [/backend unreachable|HTTP 50[234]|upstream.*unreachable/i, "backendUnavailable"],
  [/HTTP 401|Unauthorized|未登录|未登入|登录已失效/i, "authRequired"],
  [/administrator authorization was cancelled|用户取消|使用者取消/i, "authorizationCancelled"],
  [/install.*(TUN service|network helper)|TUN service.*(ready|running)|辅助.*授权|缺少内核辅助/i, "serviceRequired"],
  [/配置校验|配置验证|configuration.*validat/i, "validationFailed"],
  [/请先选择.*(节点|出口)|出口组.*不匹配|未知节点/i, "chooseNode"],
  [/请先登录|请先登入/i, "loginRequired"],
  [/没有有效套餐|没有有效.*订阅/i, "subscriptionMissing"],
  [/请选择.*套餐/i, "choosePlan"],
  [/套餐已过期/i, "expired"],
  [/没有可用订阅/i, "noUrl"],
  [/请先断开|Disconnect before saving/i, "disconnectFirst"],
  [/请先加载节点/i, "loadNodes"],
  [/真实连接仅在|macOS.*桌面|requires macOS/i, "desktop"],
  [/Failed to fetch|Load failed|NetworkError|网络请求失败|订阅下载失败|ECONN/i, "networkFailed"],
];

/** The message of a failure: an error object's message, else the value as text. */
export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error === undefined || error === null) return "";
  return String(error);
}

/** The locale when none is passed: stored choice, else the document's language, else the browser's. */
export function detectTextLocale(): Locale {
  let tag: string | null | undefined = readLocal(LocalKeys.locale);
  if (!tag && typeof document !== "undefined") tag = document.documentElement.getAttribute("lang");
  if (!tag && typeof navigator !== "undefined") tag = navigator.language;
  tag = tag ?? "";
  if (tag === "zh-TW" || /zh-(Hant|HK|TW)/i.test(tag)) return "zh-TW";
  if (tag.startsWith("zh")) return "zh-CN";
  if (tag.startsWith("ja")) return "ja";
  if (tag.startsWith("ko")) return "ko";
  if (tag.startsWith("ru")) return "ru";
  return "en-US";
}

/** A connection text in the locale of `detectTextLocale`. */
export function connectionText(key: ConnectionTextKey): string {
  return ConnectionTexts[detectTextLocale()][key];
}

export function ErrorTextMapper(error: unknown, locale?: Locale, fallbackKey?: ConnectionTextKey): string {
  const message = errorMessage(error);
  const lang = locale ?? detectTextLocale();
  const texts = ConnectionTexts[lang];

  if (message === "API_PROXY_LOCAL_ORIGIN") return ApiProxyTexts[lang].localBypass;
  if (/^API_PROXY_[A-Z_]+$/.test(message)) return ApiProxyTexts[lang].error;

  const known = reverseTable.get(message);
  if (known) return texts[known];

  for (const [pattern, key] of errorRules) {
    if (pattern.test(message)) return texts[key];
  }

  const code = /^QUORVEL:([A-Za-z]+)$/.exec(message);
  if (code && Object.prototype.hasOwnProperty.call(texts, code[1])) return texts[code[1] as ConnectionTextKey];

  if (fallbackKey) {
    console.debug("[Quorvel operation]", message);
    return texts[fallbackKey];
  }
  return message;
}

type ToastKind = "success" | "error" | "warning" | "info";
type ToastOptions = Parameters<typeof toast.success>[1];

function show(kind: ToastKind) {
  return (message: unknown, options?: ToastOptions) => toast[kind](ErrorTextMapper(message), options);
}

/** Notifications whose text passes through the mapper in the current UI locale. */
export const mappedToast = {
  success: show("success"),
  error: show("error"),
  warning: show("warning"),
  info: show("info"),
};
