// The panel behind the gateway: accounts of both families (PPanel's JSON
// envelope under "/v1/", the Xboard family's "/passport", "/guest" and "/user"
// with form bodies), plus replies seeded per method and panel path (they win
// over the built-in ones), some of them only for a live session.
//
// Accounts sign in by e-mail and password (both families) or by telephone
// (PPanel only); codes sent by "e-mail" or "SMS" are kept for the control API
// to hand to a test. A session is a random token: PPanel takes it bare in
// "Authorization", the Xboard family as "Bearer " + token.
import { randomBytes } from "node:crypto";
import { ControlError } from "../lib/service.mjs";
import { panelOrders } from "./panel-orders.mjs";

const families = new Set(["", "xboard", "ppanel"]);

// The account every fresh service has, in both families.
export const DEMO_ACCOUNT = { email: "demo@quorvel.test", password: "quorvel-demo" };

const startSite = () => ({
  emailVerify: false,
  inviteForce: false,
  emailWhitelist: [],
  phoneEnable: true,
  phoneWhitelist: [],
  subscribeDomain: "",
  subscribePath: "/api/subscribe",
});

const now = () => Math.floor(Date.now() / 1000);

function parseBody(headers, body) {
  const text = body ? body.toString("utf8") : "";
  if (!text) return {};
  if ((headers["content-type"] ?? "").includes("application/x-www-form-urlencoded")) return Object.fromEntries(new URLSearchParams(text));
  try {
    const v = JSON.parse(text);
    return v && typeof v === "object" ? v : {};
  } catch {
    return {};
  }
}

export function panel(service) {
  let replies, sessions, family, accounts, tokens, codes, site;
  const reset = () => {
    commerce.reset();
    replies = new Map();
    sessions = new Set();
    family = "";
    accounts = new Map();
    tokens = new Map();
    codes = new Map();
    site = startSite();
    addAccount({ email: DEMO_ACCOUNT.email, password: DEMO_ACCOUNT.password });
  };

  function addAccount(a) {
    const account = { id: accounts.size + 1, email: a.email ?? "", telephone: a.telephone ?? "", area: a.area ?? "", password: a.password, invite: a.invite ?? "", created: now() };
    account.subscriptionToken = randomBytes(12).toString("hex");
    if (account.email) accounts.set("mail:" + account.email.toLowerCase(), account);
    if (account.telephone) accounts.set(`tel:${account.area}-${account.telephone}`, account);
    return account;
  }

  const isPPanel = () => family === "ppanel";
  // `extra` adds top-level fields beside the Xboard family's data (its checkout answers with a type).
  const ok = (data, msg, extra = {}) =>
    isPPanel() ? { status: 200, body: { code: 200, msg: msg ?? "success", data } } : { status: 200, body: msg ? { ...extra, data, message: msg } : { ...extra, data } };
  // PPanel reports refusals inside a 200 envelope; the Xboard family as HTTP errors with a message.
  const refuse = (status, message, ppanelCode = 400) => (isPPanel() ? { status: 200, body: { code: ppanelCode, msg: message, data: null } } : { status, body: { message } });
  const unauthorized = () => ({ status: 401, body: { message: "Unauthenticated" } });
  const commerce = panelOrders({ service, ok, refuse, isPPanel });

  function newSession(account) {
    const token = randomBytes(16).toString("hex");
    tokens.set(token, account);
    return isPPanel() ? { token } : { token, auth_data: "Bearer " + token, is_admin: 0 };
  }

  function sessionOf(headers) {
    const value = headers.authorization ?? "";
    const token = isPPanel() ? value : value.replace(/^Bearer /, "");
    return tokens.get(token) ?? null;
  }

  function takeCode(key, given) {
    const code = codes.get(key);
    if (!code || code !== String(given ?? "").trim()) return false;
    codes.delete(key);
    return true;
  }

  function sendCode(key) {
    const code = String(100000 + Math.floor(Math.random() * 900000));
    codes.set(key, code);
    return code;
  }

  function register({ email, telephone, area, password, code, invite }) {
    const key = email ? "mail:" + email.toLowerCase() : `tel:${area}-${telephone}`;
    if (!password) return refuse(422, "Password is required");
    if (accounts.has(key)) return refuse(422, email ? "Email already registered" : "Telephone already registered");
    if (email && site.emailWhitelist.length && !site.emailWhitelist.some((s) => email.toLowerCase().endsWith("@" + s.replace(/^@/, "")))) {
      return refuse(422, "Email suffix is not allowed");
    }
    if ((email ? site.emailVerify : true) && !takeCode(email ? "mail:" + email.toLowerCase() : key, code)) return refuse(422, "Incorrect verification code");
    if (site.inviteForce && !invite) return refuse(422, "Invite code is required");
    const account = addAccount({ email, telephone, area, password, invite });
    return ok(newSession(account));
  }

  function login(key, password) {
    const account = accounts.get(key);
    if (!account || account.password !== password) return refuse(400, "Incorrect email or password");
    return ok(newSession(account));
  }

  function subscribeUrl(account) {
    return service.origin() + site.subscribePath + "?token=" + account.subscriptionToken;
  }

  const xboardUser = (a) => ({
    email: a.email || a.telephone,
    transfer_enable: 107374182400,
    last_login_at: now(),
    created_at: a.created,
    banned: 0,
    remind_expire: 1,
    remind_traffic: 1,
    notify_login: 0,
    notify_trade: 0,
    expired_at: now() + 30 * 86400,
    balance: 1250,
    commission_balance: 0,
    plan_id: 1,
    discount: null,
    commission_rate: null,
    telegram_id: null,
    uuid: "00000000-0000-4000-8000-00000000000" + a.id,
    avatar_url: "",
  });

  const plan = { id: 1, group_id: 1, transfer_enable: 100, name: "Loopback Monthly", show: 1, sort: 1, renew: 1, content: "A plan of the loopback panel", month_price: 1000, quarter_price: null, half_year_price: null, year_price: 10000, two_year_price: null, three_year_price: null, onetime_price: null, reset_price: null, reset_traffic_method: null, created_at: 0, updated_at: 0, capacity_limit: null };

  // Built-in paths: [family ("ppanel", "xboard"), method, path, needs a session, handler(body, account, query)].
  const routes = [
    ["xboard", "GET", "/guest/comm/config", false, () =>
      ok({ tos_url: "", is_email_verify: site.emailVerify ? 1 : 0, is_invite_force: site.inviteForce ? 1 : 0, email_whitelist_suffix: site.emailWhitelist.length ? site.emailWhitelist : 0, is_recaptcha: 0, recaptcha_site_key: "", app_description: "Loopback panel", app_url: "" })],
    ["xboard", "POST", "/passport/auth/login", false, (b) => login("mail:" + String(b.email ?? "").toLowerCase(), b.password)],
    ["xboard", "POST", "/passport/auth/register", false, (b) => register({ email: b.email, password: b.password, code: b.email_code, invite: b.invite_code })],
    ["xboard", "POST", "/passport/comm/sendEmailVerify", false, (b) => (b.email ? (sendCode("mail:" + b.email.toLowerCase()), ok(true)) : refuse(422, "Email is required"))],
    ["xboard", "POST", "/passport/auth/forget", false, (b) => resetPassword(b.email, b.email_code, b.password)],
    ["xboard", "GET", "/user/info", true, (_b, a) => ok(xboardUser(a))],
    ["xboard", "GET", "/user/getSubscribe", true, (_b, a) =>
      ok({ plan_id: 1, token: a.subscriptionToken, expired_at: now() + 30 * 86400, u: 1024, d: 4096, transfer_enable: 107374182400, email: a.email, plan, subscribe_url: subscribeUrl(a), reset_day: 1, next_reset_at: null, device_limit: null })],
    ["xboard", "GET", "/user/notice/fetch", true, () => ok([], undefined)],
    ["xboard", "GET", "/user/ticket/fetch", true, () => ok([])],
    ["ppanel", "GET", "/v1/common/site/config", false, () =>
      ok({
        site: { site_desc: "Loopback panel", site_logo: "" },
        verify_code: { email: site.emailVerify },
        invite: { force: site.inviteForce },
        auth: { mobile: { enable: site.phoneEnable, enable_whitelist: site.phoneWhitelist.length > 0, whitelist: site.phoneWhitelist } },
        subscribe: { subscribe_domain: site.subscribeDomain, subscribe_path: site.subscribePath },
        currency: { currency_unit: "CNY", currency_symbol: "¥" },
      })],
    ["ppanel", "POST", "/v1/auth/login", false, (b) => login("mail:" + String(b.email ?? "").toLowerCase(), b.password)],
    ["ppanel", "POST", "/v1/auth/login/telephone", false, (b) => login(`tel:${b.telephone_area_code}-${b.telephone}`, b.password)],
    ["ppanel", "POST", "/v1/auth/register", false, (b) => register({ email: b.email, password: b.password, code: b.code, invite: b.invite })],
    ["ppanel", "POST", "/v1/auth/register/telephone", false, (b) =>
      register({ telephone: b.telephone, area: b.telephone_area_code, password: b.password, code: b.code, invite: b.invite })],
    ["ppanel", "POST", "/v1/common/send_code", false, (b) => (b.email ? (sendCode("mail:" + b.email.toLowerCase()), ok(null)) : refuse(422, "Email is required"))],
    ["ppanel", "POST", "/v1/common/send_sms_code", false, (b) =>
      b.telephone ? (sendCode(`tel:${b.telephone_area_code}-${b.telephone}`), ok(null)) : refuse(422, "Telephone is required")],
    ["ppanel", "POST", "/v1/auth/reset", false, (b) => resetPassword(b.email, b.code, b.password)],
    ["ppanel", "GET", "/v1/public/user/info", true, (_b, a) =>
      ok({ id: a.id, avatar: "", balance: 1250, commission: 0, referral_percentage: 0, enable: true, created_at: a.created * 1000, enable_subscribe_notify: true, enable_balance_notify: false, enable_login_notify: false, enable_trade_notify: true, telegram: null })],
    ["ppanel", "GET", "/v1/public/user/subscribe", true, (_b, a) =>
      ok({
        list: [
          { id: 10 + a.id, status: 1, token: a.subscriptionToken, subscribe_id: 1, expire_time: (now() + 30 * 86400) * 1000, reset_time: null, upload: 1024, download: 4096, traffic: 107374182400, subscribe: { id: 1, name: "Loopback Monthly", description: "A plan of the loopback panel", unit_price: 1000, inventory: -1, device_limit: 3 } },
        ],
        total: 1,
      })],
    ["ppanel", "GET", "/v1/public/announcement/list", true, () => ok({ announcements: [], total: 0 })],
    ["ppanel", "GET", "/v1/public/ticket/list", true, () => ok({ list: [], total: 0 })],
    ...commerce.routes,
  ];

  function resetPassword(email, code, password) {
    const key = "mail:" + String(email ?? "").toLowerCase();
    const account = accounts.get(key);
    if (!account) return refuse(422, "Email is not registered");
    if (!takeCode(key, code)) return refuse(422, "Incorrect verification code");
    if (!password) return refuse(422, "Password is required");
    account.password = password;
    return ok(true);
  }

  reset();
  return {
    name: "panel",
    reset,
    family: () => family,
    handle: () => false,
    /** The panel's reply {status, body} to a verified request. */
    async answer({ method, path, query, headers, body }) {
      const seeded = replies.get(`${method} ${path}`);
      if (seeded) {
        if (seeded.session && !sessions.has(headers.authorization ?? "") && !sessionOf(headers)) return unauthorized();
        return { status: seeded.status ?? 200, body: seeded.body ?? null };
      }
      const which = isPPanel() ? "ppanel" : "xboard";
      const route = routes.find(([f, m, p]) => f === which && m === method && (p instanceof RegExp ? p.test(path) : p === path));
      if (!route) return { status: 404, body: { message: "Not found" } };
      const account = sessionOf(headers);
      if (route[3] && !account) return unauthorized();
      return route[4](parseBody(headers, body), account, query, path);
    },
    control: {
      ...commerce.control,
      // {replies: {"GET /api/v1/user/info": {status?, body, session?}}, sessions: [authorization values]}
      "POST seed": (_ctx, body) => {
        for (const [key, reply] of Object.entries(body?.replies ?? {})) {
          if (!/^[A-Z]+ \//.test(key)) throw new ControlError(`reply key "${key}" is not "METHOD /path"`);
          replies.set(key, reply);
        }
        for (const s of body?.sessions ?? []) sessions.add(String(s));
        return null;
      },
      // {session}: an Authorization value (seeded, or a token of a sign-in) whose requests get 401 from now on.
      "POST revoke": (_ctx, body) => {
        const value = String(body?.session ?? "");
        sessions.delete(value);
        tokens.delete(value.replace(/^Bearer /, ""));
        return null;
      },
      "POST family": (_ctx, body) => {
        if (!families.has(body?.family)) throw new ControlError(`unknown panel family ${JSON.stringify(body?.family)}`);
        family = body.family;
        return { family };
      },
      // Keys of the site's sign-up settings: emailVerify, inviteForce, emailWhitelist, phoneEnable, phoneWhitelist, subscribeDomain, subscribePath.
      "POST site": (_ctx, body) => {
        if (!body || typeof body !== "object") throw new ControlError("site takes an object");
        for (const [k, v] of Object.entries(body)) {
          if (!(k in site)) throw new ControlError(`unknown site setting ${k}`);
          site[k] = v;
        }
        return site;
      },
      // {email, password} or {telephone, area, password}: an account made directly.
      "POST account": (_ctx, body) => {
        if (!body?.password || !(body.email || body.telephone)) throw new ControlError("account needs password and email or telephone");
        addAccount(body);
        return null;
      },
      // The codes sent and not yet used: {"mail:a@b": "123456", "tel:86-138...": "..."}.
      "GET codes": () => Object.fromEntries(codes),
      // A new session of an account, as the panel would give it at sign-in: {email?} (the demo account by default).
      "POST session": (_ctx, body) => {
        const account = accounts.get("mail:" + String(body?.email ?? DEMO_ACCOUNT.email).toLowerCase());
        if (!account) throw new ControlError("no such account");
        return newSession(account);
      },
    },
  };
}
