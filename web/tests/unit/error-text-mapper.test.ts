import { describe, expect, it, vi } from "vitest";
import { ApiProxyTexts } from "@/lib/i18n/api-proxy-texts";
import { ConnectionTexts, type ConnectionTextKey } from "@/lib/i18n/connection-texts";
import { supportedLocales, type Locale } from "@/lib/i18n/locales";
import { connectionText, detectTextLocale, ErrorTextMapper, errorRules, mappedToast } from "@/lib/error-text-mapper";
import { LocalKeys } from "@/lib/stored-keys";

const en = ConnectionTexts["en-US"];

describe("ErrorTextMapper in English", () => {
  it.each<[string, unknown, ConnectionTextKey | undefined, string]>([
    ["local origin code", "API_PROXY_LOCAL_ORIGIN", undefined, ApiProxyTexts["en-US"].localBypass],
    ["any upper-case transport code", "API_PROXY_CONFIG_UNAVAILABLE", undefined, ApiProxyTexts["en-US"].error],
    ["transport code in an error object", new Error("API_PROXY_TEST_BUSY"), "operationFailed", ApiProxyTexts["en-US"].error],
    ["lower-case transport code is no code", "api_proxy_config_unavailable", undefined, "api_proxy_config_unavailable"],
    ["Chinese text of a key", "请先登录", undefined, "Sign in first"],
    ["another locale's mapped text", ConnectionTexts.ru.windowsTunAdmin, undefined, en.windowsTunAdmin],
    ["back-end code", "QUORVEL:windowsTunAdmin", undefined, "To use TUN on Windows, restart Quorvel Apps as administrator."],
    ["back-end code connectFirst", "QUORVEL:connectFirst", undefined, "Connect before running this action"],
    ["back-end code loadNodes", "QUORVEL:loadNodes", "operationFailed", "Load the node list first"],
    ["unknown code with fallback", "QUORVEL:unknownKey", "operationFailed", "Operation failed. Retry and check diagnostics."],
    ["unknown code without fallback", "QUORVEL:unknownKey", undefined, "QUORVEL:unknownKey"],
    ["code with a non-letter", "QUORVEL:tun_failed", undefined, "QUORVEL:tun_failed"],
    ["invalid settings", "Invalid settings", undefined, en.settingsInvalid],
    ["MTU check", "MTU must be between 1280 and 9000", undefined, en.settingsInvalid],
    ["DNS list check", "DNS nameserver entry is invalid", undefined, en.settingsInvalid],
    ["invalid proxy mode", "Invalid proxy mode", "operationFailed", en.operationFailed],
    ["request failed alone", "Request failed", undefined, en.networkFailed],
    ["request failed in any case", "REQUEST FAILED", undefined, en.networkFailed],
    ["longer message beginning with it", "Request failed with status 500", undefined, "Request failed with status 500"],
    ["HTTP 502", "HTTP 502: Bad Gateway", undefined, en.backendUnavailable],
    ["HTTP 401", "HTTP 401: Unauthorized", undefined, en.authRequired],
    ["restore before TUN time-out", "恢复系统代理失败，TUN 超时", undefined, en.restoreFailed],
    ["restore failure in English", "Proxy restore failed", undefined, en.restoreFailed],
    ["TUN not ready", "TUN 设备未就绪", undefined, en.tunFailed],
    ["port in use", "listen tcp 127.0.0.1:7890: address already in use", undefined, en.portConflict],
    ["DNS failure", "设置 DNS 失败", undefined, en.dnsFailed],
    ["proxy authentication", "当前系统代理使用身份验证", undefined, en.proxyAuthentication],
    ["system proxy failure", "系统代理设置失败", undefined, en.proxyFailed],
    ["no network", "没有默认网络", undefined, en.noNetwork],
    ["core gone", "内核已退出", undefined, en.coreUnavailable],
    ["service failure", "Cannot install the helper service", undefined, en.serviceFailed],
    ["crypto failure", "OperationError", undefined, en.unknownError],
    ["payment methods", "Failed to load payment methods", undefined, en.paymentLoadFailed],
    ["tickets", "Failed to load tickets", undefined, en.loadFailed],
    ["cancelled authorization", "用户取消", undefined, en.authorizationCancelled],
    ["helper missing", "缺少内核辅助程序", undefined, en.serviceRequired],
    ["validation", "配置校验失败", undefined, en.validationFailed],
    ["choose node", "请先选择节点", undefined, en.chooseNode],
    ["login in traditional Chinese", "請先登入", undefined, en.loginRequired],
    ["no active plan", "没有有效套餐", undefined, en.subscriptionMissing],
    ["choose plan", "请选择一个套餐", undefined, en.choosePlan],
    ["expired plan", "套餐已过期", undefined, en.expired],
    ["no subscription URL", "没有可用订阅", undefined, en.noUrl],
    ["disconnect first", "Disconnect before saving", undefined, en.disconnectFirst],
    ["load nodes", "请先加载节点", undefined, en.loadNodes],
    ["desktop only", "This feature requires macOS", undefined, en.desktop],
    ["browser network error", "TypeError: Failed to fetch", undefined, en.networkFailed],
    ["subscription download", "订阅下载失败", undefined, en.networkFailed],
    ["unknown core message with fallback", "Mihomo did not start", "operationFailed", en.operationFailed],
    ["unknown panel message", "邮箱已被注册", undefined, "邮箱已被注册"],
    ["nothing", undefined, undefined, ""],
    ["a number", 42, undefined, "42"],
  ])("%s", (_label, input, fallback, expected) => {
    expect(ErrorTextMapper(input, "en-US", fallback)).toBe(expected);
  });

  it("names only keys of the connection texts in its rules", () => {
    expect(errorRules).toHaveLength(29);
    for (const [, key] of errorRules) expect(en).toHaveProperty(key);
  });

  it("logs the raw message when it falls back", () => {
    const debug = vi.spyOn(console, "debug").mockImplementation(() => undefined);
    ErrorTextMapper("QUORVEL:unknownKey", "en-US", "operationFailed");
    expect(debug).toHaveBeenCalledWith("[Quorvel operation]", "QUORVEL:unknownKey");
  });
});

describe("ErrorTextMapper across locales", () => {
  it.each(supportedLocales)("%s translates back-end codes and its own texts", (locale) => {
    expect(ErrorTextMapper("QUORVEL:windowsTunAdmin", locale)).toBe(ConnectionTexts[locale].windowsTunAdmin);
    expect(ErrorTextMapper("API_PROXY_LOCAL_ORIGIN", locale)).toBe(ApiProxyTexts[locale].localBypass);
    expect(ErrorTextMapper("API_PROXY_REQUEST_FAILED", locale)).toBe(ApiProxyTexts[locale].error);
  });

  it("changes nothing when a mapped text is mapped again, in every locale", () => {
    for (const from of supportedLocales) {
      for (const [key, text] of Object.entries(ConnectionTexts[from])) {
        for (const to of supportedLocales) {
          expect(ErrorTextMapper(text, to), `${from} ${key} -> ${to}`).toBe(ConnectionTexts[to][key as ConnectionTextKey]);
        }
      }
    }
  });
});

describe("detectTextLocale", () => {
  function setLanguage(language: string) {
    Object.defineProperty(window.navigator, "language", { value: language, configurable: true });
  }

  it.each<[string | null, string | null, string, Locale]>([
    ["ko", "ru", "ja", "ko"],
    [null, "ru", "ja", "ru"],
    [null, null, "ja-JP", "ja"],
    [null, "zh-Hant", "en", "zh-TW"],
    [null, "ZH-hk", "en", "zh-TW"],
    [null, "zh-MO", "en", "zh-CN"],
    [null, "zh", "en", "zh-CN"],
    [null, "Ja", "en", "en-US"],
    ["fr", "ru", "ru", "en-US"],
    [null, null, "pt-BR", "en-US"],
  ])("stored %j, document %j, browser %s gives %s", (stored, lang, browser, expected) => {
    if (stored) localStorage.setItem(LocalKeys.locale, stored);
    if (lang) document.documentElement.setAttribute("lang", lang);
    setLanguage(browser);
    expect(detectTextLocale()).toBe(expected);
  });

  it("drives connectionText", () => {
    localStorage.setItem(LocalKeys.locale, "ja");
    expect(connectionText("loginRequired")).toBe(ConnectionTexts.ja.loginRequired);
  });
});

describe("mappedToast", () => {
  it("maps the message in the current UI locale before showing it", async () => {
    const sonner = await import("sonner");
    const error = vi.spyOn(sonner.toast, "error").mockImplementation(() => 1);
    const success = vi.spyOn(sonner.toast, "success").mockImplementation(() => 1);
    localStorage.setItem(LocalKeys.locale, "ru");
    mappedToast.error("QUORVEL:connectFirst", { id: "core-connection-error" });
    mappedToast.success("Saved as typed");
    expect(error).toHaveBeenCalledWith(ConnectionTexts.ru.connectFirst, { id: "core-connection-error" });
    expect(success).toHaveBeenCalledWith("Saved as typed", undefined);
  });
});
