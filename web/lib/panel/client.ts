// The web UI's one way into the panel, for both families: PPanel (JSON under
// "/v1/") and the Xboard family ("/passport", "/guest", "/user", form bodies).
// Every call goes through the middleware client; answers come out in the
// Xboard family's shape, errors and server messages become toasts, and the
// sign-in operations keep the session.

import { toast } from "sonner";
import { detectTextLocale, ErrorTextMapper } from "@/lib/error-text-mapper";
import { middlewareClient, middlewareConfig } from "@/lib/middleware/client";
import { LocalKeys, readLocal, WindowEvents } from "@/lib/stored-keys";
import { clearSessionIfCurrent, readAuthData, saveSession } from "./session";
import type { GetOptions, PanelAnswer, PanelPlan, PanelSubscription, PanelUser, PPanelSubscriptionEntry, SiteConfig } from "./types";

export type { GetOptions, PanelAnswer, PanelPlan, PanelSubscription, PanelUser, PPanelSubscriptionEntry, SiteConfig } from "./types";

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);

export const NO_PHONE = "This panel does not support telephone authentication";

// --- family and texts ---------------------------------------------------

export function isPPanel(): boolean {
  return middlewareClient.getBoardType().toLowerCase() === "ppanel";
}

/** Runs the call of the family the deployment reports (known once the middleware client is initialised). */
export async function byFamily<T>(ppanel: () => Promise<T>, xboard: () => Promise<T>): Promise<T> {
  await middlewareClient.init();
  return isPPanel() ? ppanel() : xboard();
}

/** Whether a server message is worth a toast: not empty, and not the family's plain "it worked". */
export function shouldAnnounce(message: unknown): boolean {
  if (message === undefined || message === null || message === "") return false;
  const board = middlewareClient.getBoardType();
  if (board === "Xboard" && message === "操作成功") return false;
  if (board.toLowerCase() === "ppanel" && (message === "success" || message === "Success")) return false;
  return true;
}

export function formatPanelAmount(amount: number | null | undefined, symbol: string): string {
  if (amount === null || amount === undefined) return "-";
  return symbol + (amount / 100).toFixed(2);
}

export function refreshAccountReminders(): void {
  if (typeof window !== "undefined") window.dispatchEvent(new Event(WindowEvents.accountRemindersRefresh));
}

/** A toast with the mapped text; one identity per text so the same one is not shown twice at once. */
export function announce(text: string, kind: "error" | "info", stillWanted?: () => boolean): void {
  if (stillWanted && !stillWanted()) return;
  const mapped = ErrorTextMapper(text);
  toast[kind](mapped, { id: "api-" + kind + "-" + mapped });
}

export function toUnixSeconds(value: unknown): number | null {
  if (value === null || value === undefined) return null;
  const n = Number(value);
  if (typeof value !== "number" && typeof value !== "string") return null;
  if (!Number.isFinite(n)) return null;
  return n >= 1e11 ? Math.floor(n / 1000) : Math.floor(n);
}

export function toUnixMillis(value: unknown): number | null {
  if (value === null || value === undefined) return null;
  const n = Number(value);
  if (typeof value !== "number" && typeof value !== "string") return null;
  if (!Number.isFinite(n)) return null;
  return n >= 1e11 ? Math.floor(n) : Math.floor(n) * 1000;
}

// --- requests -----------------------------------------------------------

/** `auth_data` as PPanel wants it: without a leading "Bearer" (any case) and the white space after it. */
export function stripBearer(value: string): string {
  return value.replace(/^bearer\s*/i, "");
}

export function panelHeaders(callerHeaders?: HeadersInit): Record<string, string> {
  const out: Record<string, string> = {};
  new Headers(callerHeaders).forEach((value, name) => {
    out[name] = value;
  });
  out["Accept-Language"] = detectTextLocale();
  const auth = readAuthData();
  if (auth) out["Authorization"] = isPPanel() ? stripBearer(auth) : auth;
  const cap = readLocal(LocalKeys.capToken);
  if (cap) out["X-Cap-Token"] = cap;
  return out;
}

const isUnauthorized = (text: string) => text.includes("401") || text.includes("Unauthorized");

/** Where a captcha demand sends the page at `here` (path and query): the check, with the way back; none from the check itself. */
export function captchaTarget(here: string): string | null {
  return here.startsWith("/verify") ? null : "/verify?redirect=" + encodeURIComponent(here);
}

function openCaptchaPage(): void {
  const target = captchaTarget(window.location.pathname + window.location.search);
  if (target) window.location.assign(target);
}

function failureText(error: unknown): string {
  return error instanceof Error ? error.message : "Request failed";
}

/** PPanel JSON call: the envelope checked, its message announced, {data[, message]} given. */
export async function requestJson<T = unknown>(path: string, method: string, body?: unknown, options: { headers?: HeadersInit } = {}): Promise<PanelAnswer<T>> {
  const authAtStart = readAuthData();
  try {
    const headers = { ...panelHeaders(options.headers), "Content-Type": "application/json" };
    const answer = await middlewareClient.request<Obj>(path, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const envelope = isObj(answer) ? answer : {};
    const code = envelope.code;
    if (typeof code === "number" && code !== 0 && code !== 200) {
      throw new Error(envelope.msg ? String(envelope.msg) : "PPanel request failed (" + code + ")");
    }
    if (shouldAnnounce(envelope.msg)) announce(String(envelope.msg), "info");
    refreshAccountReminders();
    return envelope.msg === undefined ? { data: envelope.data as T } : { data: envelope.data as T, message: String(envelope.msg) };
  } catch (error) {
    const text = failureText(error);
    if (isUnauthorized(text)) clearSessionIfCurrent(authAtStart);
    announce(text, "error");
    throw error;
  }
}

function abortError(): Error {
  const e = new Error("Aborted");
  e.name = "AbortError";
  return e;
}

/** GET of either family; the answer unchanged. A late answer (another session, an aborted caller) has no side effects. */
export async function requestGet<T = unknown>(path: string, options: GetOptions = {}): Promise<T> {
  const remembered = readAuthData();
  const current = () => !options.signal?.aborted && (options.isCurrent ? options.isCurrent() : true) && readAuthData() === remembered;
  if (!current()) throw abortError();
  try {
    return await middlewareClient.request<T>(path, {
      method: "GET",
      headers: panelHeaders(options.headers),
      cache: options.cache ?? "no-store",
      signal: options.signal,
      deferUnauthorized: true,
    });
  } catch (error) {
    if (!current()) throw error;
    const text = failureText(error);
    if (isUnauthorized(text)) {
      clearSessionIfCurrent(remembered);
      if (!options.quiet && !options.signal?.aborted && readAuthData() === null) announce(text, "error");
      throw error;
    }
    if (text.includes("NEED_CAPTCHA")) openCaptchaPage();
    if (!options.quiet) announce(text, "error", current);
    throw error;
  }
}

/** The form body: fields without null, absent or empty values, each other value as its text. */
export function formBody(fields: Record<string, unknown>): string {
  const form = new URLSearchParams();
  for (const [name, value] of Object.entries(fields)) {
    if (value === null || value === undefined || value === "") continue;
    form.append(name, String(value));
  }
  return form.toString();
}

/** Xboard-family POST with a form body; the answer unchanged. */
export async function requestForm<T = unknown>(path: string, fields: Record<string, unknown>, options: { headers?: HeadersInit } = {}): Promise<T> {
  const authAtStart = readAuthData();
  try {
    const answer = await middlewareClient.request<T>(path, {
      method: "POST",
      headers: { ...panelHeaders(options.headers), "Content-Type": "application/x-www-form-urlencoded" },
      body: formBody(fields),
    });
    refreshAccountReminders();
    const message = isObj(answer) ? answer.message : undefined;
    if (shouldAnnounce(message)) announce(String(message), "info");
    return answer;
  } catch (error) {
    const text = failureText(error);
    if (isUnauthorized(text)) clearSessionIfCurrent(authAtStart);
    if (text.includes("NEED_CAPTCHA")) openCaptchaPage();
    announce(text, "error");
    throw error;
  }
}

/** Checks a PPanel envelope of a GET and gives its `data`. */
export function envelopeData<T>(answer: unknown, failure?: (code: unknown) => string): T {
  const envelope = isObj(answer) ? answer : {};
  const code = envelope.code;
  if (code !== undefined && code !== 0 && code !== 200) {
    throw new Error(failure ? failure(code) : envelope.msg ? String(envelope.msg) : "PPanel request failed");
  }
  return envelope.data as T;
}

export async function ppanelData<T = unknown>(path: string, options: GetOptions = {}): Promise<T> {
  return envelopeData<T>(await requestGet(path, options));
}

const refuse = (text: string) => Promise.reject(new Error(text));

// --- session operations -------------------------------------------------

interface TokenPair {
  token: string;
  auth_data: string;
}

async function ppanelSignIn(path: string, body: Obj, identity: string): Promise<TokenPair> {
  const { data } = await requestJson<{ token: string }>(path, "POST", body);
  const token = String(data?.token ?? "");
  saveSession(token, token, identity);
  return { token, auth_data: token };
}

async function xboardSignIn(path: string, fields: Obj, email: string): Promise<TokenPair> {
  const answer = await requestForm<{ data: TokenPair }>(path, fields);
  const data = answer?.data;
  saveSession(String(data?.token ?? ""), String(data?.auth_data ?? ""), email);
  return data;
}

export function signInByEmail(input: { email: string; password: string }): Promise<TokenPair> {
  return byFamily(
    () => ppanelSignIn("/v1/auth/login", { email: input.email, password: input.password }, input.email),
    () => xboardSignIn("/passport/auth/login", { email: input.email, password: input.password }, input.email),
  );
}

export function signUpByEmail(input: { email: string; password: string; email_code?: string; invite_code?: string }): Promise<TokenPair> {
  return byFamily(
    () => {
      const body: Obj = { email: input.email, password: input.password };
      if (input.email_code) body.code = input.email_code;
      if (input.invite_code) body.invite = input.invite_code;
      return ppanelSignIn("/v1/auth/register", body, input.email);
    },
    () =>
      xboardSignIn(
        "/passport/auth/register",
        { email: input.email, password: input.password, email_code: input.email_code, invite_code: input.invite_code },
        input.email,
      ),
  );
}

export function signInByPhone(input: { telephone: string; telephone_area_code: string; password: string }): Promise<{ data: TokenPair }> {
  return byFamily(
    async () => ({ data: await ppanelSignIn("/v1/auth/login/telephone", { ...input }, input.telephone) }),
    () => refuse(NO_PHONE),
  );
}

export function signUpByPhone(input: { telephone: string; telephone_area_code: string; password: string; code: string; invite?: string }): Promise<TokenPair> {
  return byFamily(
    () => {
      const body: Obj = { telephone: input.telephone, telephone_area_code: input.telephone_area_code, password: input.password, code: input.code };
      if (input.invite) body.invite = input.invite;
      return ppanelSignIn("/v1/auth/register/telephone", body, input.telephone);
    },
    () => refuse(NO_PHONE),
  );
}

export function sendEmailCode(email: string): Promise<unknown> {
  return byFamily(
    async () => (await requestJson("/v1/common/send_code", "POST", { email, type: 2 }), true),
    async () => (await requestForm<{ data: unknown }>("/passport/comm/sendEmailVerify", { email }))?.data,
  );
}

export function sendSmsCode(telephone: string, areaCode: string): Promise<unknown> {
  return byFamily(
    async () => (await requestJson("/v1/common/send_sms_code", "POST", { telephone, telephone_area_code: areaCode, type: 2 }), true),
    () => refuse(NO_PHONE),
  );
}

export function resetPassword(input: { email: string; password: string; email_code: string }): Promise<unknown> {
  return byFamily(
    async () => (await requestJson("/v1/auth/reset", "POST", { email: input.email, password: input.password, code: input.email_code }), true),
    async () => (await requestForm<{ data: unknown }>("/passport/auth/forget", { email: input.email, password: input.password, email_code: input.email_code }))?.data,
  );
}

// --- account operations -------------------------------------------------

const trueLike = (v: unknown) => v === true || v === 1 || v === "1" || v === "true";
const bit = (v: unknown): 0 | 1 => (trueLike(v) ? 1 : 0);
const orElse = <T>(v: unknown, fallback: T): T | typeof v => (v === undefined || v === null ? fallback : v);

/** PPanel's site configuration in the shared shape. */
export function mapPPanelSiteConfig(raw: unknown): SiteConfig {
  const c = isObj(raw) ? raw : {};
  const site = isObj(c.site) ? c.site : {};
  const verify = isObj(c.verify_code) ? c.verify_code : {};
  const invite = isObj(c.invite) ? c.invite : {};
  const auth = isObj(c.auth) ? c.auth : {};
  const mobile = isObj(auth.mobile) ? auth.mobile : {};
  return {
    tos_url: "",
    is_email_verify: bit(verify.email),
    is_invite_force: bit(invite.force),
    email_whitelist_suffix: [],
    is_recaptcha: 0,
    recaptcha_site_key: "",
    app_description: String(site.site_desc || ""),
    app_url: String(site.site_logo || ""),
    phone_enable: mobile.enable === true,
    phone_whitelist: trueLike(mobile.enable_whitelist) && Array.isArray(mobile.whitelist) ? (mobile.whitelist as string[]) : [],
  };
}

export function getSiteConfig(options: GetOptions = {}): Promise<{ data: SiteConfig }> {
  return byFamily(
    async () => ({
      data: mapPPanelSiteConfig(envelopeData(await requestGet("/v1/common/site/config", options), (code) => "PPanel request failed (" + code + ")")),
    }),
    async () => ({ data: (await requestGet<{ data: SiteConfig }>("/guest/comm/config", options))?.data }),
  );
}

export function mapPPanelUser(raw: unknown): PanelUser {
  const u = isObj(raw) ? raw : {};
  return {
    email: readLocal(LocalKeys.authEmail) ?? "",
    transfer_enable: 0,
    last_login_at: null,
    created_at: toUnixSeconds(u.created_at) ?? 0,
    banned: u.enable === false ? 1 : 0,
    remind_expire: bit(u.enable_subscribe_notify),
    remind_traffic: bit(u.enable_balance_notify),
    notify_login: bit(u.enable_login_notify),
    notify_trade: bit(u.enable_trade_notify),
    expired_at: null,
    balance: orElse(u.balance, 0) as number,
    commission_balance: orElse(u.commission, 0) as number,
    plan_id: null,
    discount: null,
    commission_rate: orElse(u.referral_percentage, null) as number | null,
    telegram_id: orElse(u.telegram, null) as number | null,
    uuid: "",
    avatar_url: String(u.avatar || ""),
  };
}

export function getUserInfo(options: GetOptions = {}): Promise<{ data: PanelUser }> {
  return byFamily(
    async () => ({ data: mapPPanelUser(await ppanelData("/v1/public/user/info", options)) }),
    () => requestGet<{ data: PanelUser }>("/user/info", options),
  );
}

/** The user's PPanel subscriptions as the panel lists them (PPanel only). */
export async function listSubscriptions(options: GetOptions = {}): Promise<PPanelSubscriptionEntry[]> {
  const data = await ppanelData<{ list?: PPanelSubscriptionEntry[] }>("/v1/public/user/subscribe", options);
  return Array.isArray(data?.list) ? data.list : [];
}

/**
 * The subscription URL from PPanel's `subscribe` settings. Without a domain
 * the base is the middleware's origin: inside the desktop shell the page's own
 * origin is the application's, which serves no subscription.
 */
export function ppanelSubscribeUrl(subscribe: unknown, token: string, fallbackOrigin: string): string {
  const s = isObj(subscribe) ? subscribe : {};
  if (!token || !s.subscribe_path) return "";
  let base = String(s.subscribe_domain ?? "").trim();
  if (base) {
    if (!/^https?:\/\//i.test(base)) base = "https://" + base;
    if (base.endsWith("/")) base = base.slice(0, -1);
  } else {
    base = fallbackOrigin;
  }
  let path = String(s.subscribe_path);
  if (!path.startsWith("/")) path = "/" + path;
  return base + path + "?token=" + encodeURIComponent(token);
}

/** The PPanel entry a user's connection uses: the chosen one, else the first active, else the first. */
export function chooseSubscription(list: PPanelSubscriptionEntry[]): PPanelSubscriptionEntry | undefined {
  const chosen = readLocal(LocalKeys.ppanelSubscriptionId);
  return list.find((e) => chosen !== null && String(e.id) === chosen) ?? list.find((e) => e.status === 1) ?? list[0];
}

function mapPPanelPlan(entry: PPanelSubscriptionEntry): PanelPlan | null {
  const p = isObj(entry.subscribe) ? entry.subscribe : null;
  if (!p) return null;
  const inventory = p.inventory;
  return {
    id: p.id as number,
    group_id: 0,
    transfer_enable: orElse(entry.traffic, 0) as number,
    name: String(p.name ?? ""),
    show: 1,
    sort: "0",
    renew: 0,
    content: String(p.description ?? ""),
    month_price: null,
    quarter_price: null,
    half_year_price: null,
    year_price: null,
    two_year_price: null,
    three_year_price: null,
    onetime_price: orElse(p.unit_price, null) as number | null,
    reset_price: null,
    reset_traffic_method: null,
    created_at: 0,
    updated_at: 0,
    capacity_limit: typeof inventory === "number" && inventory >= 0 ? inventory : null,
  };
}

async function ppanelSubscription(list: PPanelSubscriptionEntry[] | undefined, options: GetOptions): Promise<{ data: PanelSubscription | null }> {
  const entries = list ?? (await listSubscriptions(options));
  const entry = chooseSubscription(entries);
  if (!entry) return { data: null };
  let url = "";
  if (entry.token) {
    try {
      const config = envelopeData<Obj>(await requestGet("/v1/common/site/config", options));
      url = ppanelSubscribeUrl(config?.subscribe, entry.token, middlewareConfig().middlewareUrl);
    } catch {
      // Without the site's settings the link stays empty; the caller reports that.
    }
  }
  const plan = mapPPanelPlan(entry);
  return {
    data: {
      plan_id: orElse(entry.subscribe_id, null) as number | null,
      token: entry.token ?? "",
      expired_at: toUnixSeconds(entry.expire_time),
      u: orElse(entry.upload, 0) as number,
      d: orElse(entry.download, 0) as number,
      transfer_enable: orElse(entry.traffic, 0) as number,
      email: readLocal(LocalKeys.authEmail) ?? "",
      plan,
      subscribe_url: url,
      reset_day: null,
      next_reset_at: toUnixSeconds(entry.reset_time),
      device_limit: plan && isObj(entry.subscribe) ? (orElse(entry.subscribe.device_limit, null) as number | null) : null,
    },
  };
}

/**
 * The user's current subscription in one shape for both families
 * (`subscribe_url` is what a connection downloads). PPanel takes an already
 * fetched list of `listSubscriptions` and then fetches it not again.
 */
export function getSubscription(list?: PPanelSubscriptionEntry[], options: GetOptions = {}): Promise<{ data: PanelSubscription | null }> {
  return byFamily(
    () => ppanelSubscription(list, options),
    () => requestGet<{ data: PanelSubscription }>("/user/getSubscribe", options),
  );
}

export function getTrafficLog(options: GetOptions = {}): Promise<{ data: unknown[] }> {
  return byFamily(
    async () => ({ data: [] }),
    () => requestGet<{ data: unknown[] }>("/user/stat/getTrafficLog", options),
  );
}

export function resetSecurity(): Promise<{ data: string }> {
  return byFamily(
    async () => ({ data: (await ppanelSubscription(undefined, {})).data?.subscribe_url ?? "" }),
    () => requestGet<{ data: string }>("/user/resetSecurity"),
  );
}

export function updatePassword(fields: { old_password: string; new_password: string }): Promise<{ data: true }> {
  return byFamily(
    async () => (await requestJson("/v1/public/user/password", "PUT", { password: fields.new_password }), { data: true as const }),
    async () => (await requestForm("/user/changePassword", { ...fields }), { data: true as const }),
  );
}

// --- lists the dashboard pages share --------------------------------------

/** The raw answer of a list call: PPanel's envelope `data`, or the Xboard family's answer. */
function listCall<T>(ppanelPath: string, xboardPath: string) {
  return (options: GetOptions = {}): Promise<T> =>
    byFamily(
      () => ppanelData<T>(ppanelPath, options),
      () => requestGet<T>(xboardPath, options),
    );
}

export const fetchNotices = listCall<unknown>("/v1/public/announcement/list?page=1&size=100", "/user/notice/fetch");
// The plan, order and ticket lists, converted into one shape, live in
// plans.ts, orders.ts and tickets.ts beside this module.

/** One page of PPanel orders (100 a page). */
export function fetchOrderPage(page: number, options: GetOptions = {}): Promise<unknown> {
  return ppanelData("/v1/public/order/list?page=" + page + "&size=100", options);
}

export function getTicket(id: string | number, options: GetOptions = {}): Promise<unknown> {
  return byFamily(
    () => ppanelData("/v1/public/ticket/detail?id=" + id, options),
    () => requestGet("/user/ticket/fetch?id=" + id, options),
  );
}


