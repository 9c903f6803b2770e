import { describe, expect, it } from "vitest";
import { ApiProxyTexts } from "@/lib/i18n/api-proxy-texts";
import { SettingsTexts } from "@/lib/i18n/settings-texts";
import { supportedLocales } from "@/lib/i18n/locales";

// The settings page's and the API-proxy panel's texts that reviewers hold
// against the product's wording: English and Simplified Chinese, word for word.
const settingsQuotes: [string, string, string][] = [
  ["title", "Settings", "设置"],
  ["description", "Manage appearance, TUN and core preferences", "管理 App 外观、TUN 和内核偏好"],
  ["appearance", "Appearance", "外观"],
  ["theme", "Theme", "主题"],
  ["system", "System", "跟随系统"],
  ["light", "Light", "浅色"],
  ["dark", "Dark", "深色"],
  ["language", "Language", "语言"],
  ["speedIsland", "Speed island", "速度悬浮岛"],
  ["speedIslandHint", "Show live upload and download rates in an always-on-top desktop window.", "在桌面置顶显示实时上传和下载速率。"],
  ["network", "Connection", "连接"],
  ["networkHint", "Network settings apply on the next connection. Disconnect before saving.", "网络参数在下次连接时生效。请先断开再保存。"],
  ["mode", "Proxy mode", "代理模式"],
  ["diagnostics", "Diagnostics", "诊断"],
  ["desktop", "Network settings are available in the macOS desktop app", "网络设置仅在 macOS 桌面 App 中可用"],
  ["about", "About", "关于"],
  ["version", "App version", "App 版本"],
  ["core", "Core", "内核"],
  ["lifecycle", "Window and quit", "窗口与退出"],
  ["loading", "Loading settings…", "正在加载设置…"],
  ["retry", "Reload settings", "重新加载"],
  ["stack", "Stack", "协议栈"],
  ["mtu", "MTU (1280–9000)", "MTU（1280–9000）"],
  ["ipv6", "Enable IPv6", "启用 IPv6"],
  ["logLevel", "Core log level", "内核日志级别"],
  ["timeout", "Delay test timeout", "节点测速超时"],
  ["dns", "DNS", "DNS"],
  ["customDns", "Custom DNS", "自定义 DNS"],
  ["customDnsToggleHint", "Override default DNS. Saved changes apply on the next connection.", "覆盖默认解析设置，保存后下次连接生效。"],
  ["customDnsHint", "Override app DNS defaults. One IP or udp://, tcp://, tls://, https:// URL per line, up to 8. Save to apply on the next connection.", "覆盖 App 默认 DNS。每行一个 IP 或 udp://、tcp://、tls://、https:// 地址，最多 8 个；保存后下次连接生效。"],
  ["dnsMode", "DNS mode", "DNS 模式"],
  ["nameserver", "Nameservers", "域名解析服务器"],
  ["bootstrap", "Bootstrap DNS (IP only)", "引导 DNS（仅 IP）"],
  ["proxyDns", "Proxy hostname DNS (optional)", "节点域名 DNS（可选）"],
  ["directDns", "Direct connection DNS (optional)", "直连域名 DNS（可选）"],
  ["dnsManaged", "The app manages the DNS listener and disconnect recovery. Turn custom DNS off to restore app defaults.", "DNS 监听与断开恢复由 App 管理，关闭自定义后恢复 App 默认解析策略。"],
  ["save", "Save network settings", "保存网络设置"],
  ["saving", "Saving…", "正在保存…"],
  ["saved", "Saved. Applies on the next connection.", "已保存，下次连接生效"],
  ["invalid", "Check the MTU and delay timeout ranges.", "请检查 MTU 和测速超时的范围。"],
];

const apiProxyQuotes: [string, string, string][] = [
  ["title", "Built-in API proxy", "内置 API 代理"],
  ["hint", "Only affects this app’s API requests. System proxy and TUN settings stay unchanged.", "仅用于本 App 的 API 请求，不修改系统代理或 TUN 设置。"],
  ["enable", "Use on this device", "在此设备上使用"],
  ["direct", "Direct connection", "本机直连"],
  ["loading", "Loading", "正在加载"],
  ["loadFailed", "Load failed", "加载失败"],
  ["unavailable", "Unavailable", "暂不可用"],
  ["missing", "Not configured", "未配置"],
  ["active", "Running", "运行中"],
  ["ready", "Ready", "已就绪"],
  ["off", "Off", "已关闭"],
  ["saving", "Saving", "正在保存"],
  ["loadingHint", "Reading the current proxy settings.", "正在读取当前代理设置。"],
  ["localBypass", "Local API addresses always use a direct connection.", "本机 API 地址始终直连，无需启用内置代理。"],
  ["unavailableHint", "The administrator hasn’t provided a proxy. Reload after it’s configured.", "管理员暂未提供可用代理，配置后可重新加载。"],
  ["activeHint", "API requests use the proxy. Turn it off to connect directly.", "API 请求正在使用内置代理，关闭后恢复直连。"],
  ["readyHint", "The next API request will use the proxy.", "下一次 API 请求将使用内置代理。"],
  ["offHint", "API requests connect directly. Testing won’t turn the proxy on.", "API 请求当前直连，测试延迟不会自动开启代理。"],
  ["latency", "Proxy latency", "代理延迟"],
  ["untested", "Not tested", "尚未测试"],
  ["test", "Test latency", "测试延迟"],
  ["testing", "Testing…", "正在测试…"],
  ["reload", "Reload", "重新加载"],
  ["reloaded", "Proxy settings reloaded", "已重新加载代理设置"],
  ["cached", "Couldn’t reach the server to refresh settings. Using the last saved configuration.", "暂时无法连接服务器，正在使用上次保存的代理配置。"],
  ["reloadFailed", "Couldn’t refresh the proxy settings. Check your connection and reload.", "无法更新代理设置，请检查网络后重新加载。"],
  ["testFailed", "The API didn’t respond correctly through the proxy. Check your connection or ask the administrator to verify the node.", "通过代理访问 API 未收到正常响应，请检查网络或联系管理员核对节点。"],
  ["timeout", "The latency test timed out. Check your connection and try again.", "延迟测试超时，请检查网络后重试。"],
  ["testBusy", "A test is already running. Try again when it finishes.", "已有测试正在进行，请稍后重试。"],
  ["policyChanged", "The proxy settings changed. Reload and test again.", "代理配置已变化，请重新加载后再测试。"],
  ["invalidNode", "The proxy couldn’t start. Reload or ask the administrator to check the node.", "代理启动失败，请重新加载或联系管理员检查节点。"],
  ["sessionOff", "Off for this session. The app couldn’t save your choice. Check it after restarting.", "本次已关闭，但未能保存设置。重启 App 后请再次确认。"],
  ["saveFailed", "Couldn’t save the proxy settings on this device.", "无法在此设备上保存代理设置。"],
  ["error", "Operation failed. Check the connection and Proxy configuration.", "操作失败，请检查网络和 Proxy 配置。"],
];

describe.each([
  ["settings texts", SettingsTexts as unknown as Record<string, Record<string, string>>, settingsQuotes, 61],
  ["API-proxy texts", ApiProxyTexts as unknown as Record<string, Record<string, string>>, apiProxyQuotes, 34],
] as const)("%s", (_name, catalogue, quotes, size) => {
  it.each(quotes)("%s reads %j and %j", (key, en, zh) => {
    expect(catalogue["en-US"][key]).toBe(en);
    expect(catalogue["zh-CN"][key]).toBe(zh);
  });

  it("has its number of keys in every locale", () => {
    for (const locale of supportedLocales) expect(Object.keys(catalogue[locale]), locale).toHaveLength(size);
  });
});
