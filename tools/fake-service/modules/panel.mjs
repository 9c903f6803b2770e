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
import { readFileSync } from "node:fs";
import { ControlError, replaceKnownKeys } from "../lib/service.mjs";
import { panelOrders } from "./panel-orders.mjs";

const families = new Set(["", "xboard", "ppanel"]);

// The account every fresh service has, in both families: the demo
// deployment's, which a demo build of the web UI shows on its sign-in pages.
const demoDeployment = JSON.parse(readFileSync(new URL("../../../web/demo-deployment.json", import.meta.url), "utf8"));
export const DEMO_ACCOUNT = Object.freeze({ email: demoDeployment.account.email, password: demoDeployment.account.password });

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
  let replies, sessions, family, accounts, tokens, codes, site, tickets;
  const reset = () => {
    commerce.reset();
    replies = new Map();
    sessions = new Set();
    family = "";
    accounts = new Map();
    tokens = new Map();
    codes = new Map();
    site = startSite();
    tickets = [];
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

  // The subscription's origin: the TLS listener's when there is one.
  function subscribeUrl(account) {
    return (service.secureOrigin() || service.origin()) + site.subscribePath + "?token=" + account.subscriptionToken;
  }
  // PPanel's clients make the URL from the domain (https://) and the path; an
  // empty domain falls back to the middleware's plain origin.
  const subscribeDomain = () => site.subscribeDomain || service.secureOrigin().replace(/^https:\/\//, "");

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

  // The daily log of the last three days: one at the plain rate, one at a
  // multiplier given as text, one with an empty multiplier (read as 1).
  const trafficLog = () => {
    const day = 86400;
    const today = Math.floor(now() / day) * day;
    return [
      { record_at: today - 2 * day, u: 1048576, d: 3145728, server_rate: 1 },
      { record_at: today, u: "100", d: "101", server_rate: "1.5" },
      { record_at: today - day, u: 2048, d: 1024, server_rate: "" },
    ];
  };


  // Tickets of every account, in one list; PPanel writes status 2 on close,
  // the Xboard family 1. Support answers through the control API.
  const ticketOf = (account, id) => tickets.find((t) => t.account === account.id && t.id === Number(id));
  function addTicket(account, { subject, level = 0, message = "", status = 0 }) {
    const t = { id: tickets.length + 1, account: account.id, subject: String(subject ?? ""), level: Number(level) || 0, status: Number(status) || 0, reply_status: 0, created_at: now(), updated_at: now(), messages: [] };
    if (message) t.messages.push({ id: 1, is_me: true, message: String(message), created_at: now() });
    tickets.push(t);
    return t;
  }
  const xboardTicket = (t, withMessages) => {
    const r = { id: t.id, subject: t.subject, level: t.level, status: t.status, reply_status: t.reply_status, created_at: t.created_at, updated_at: t.updated_at, user_id: t.account };
    if (withMessages) r.message = t.messages.map((m) => ({ id: m.id, ticket_id: t.id, user_id: m.is_me ? t.account : 0, is_me: m.is_me, message: m.message, created_at: m.created_at, updated_at: m.created_at }));
    return r;
  };
  const ppanelTicket = (t, withFollow) => {
    const r = { id: t.id, title: t.subject, description: t.messages[0]?.message ?? "", status: t.status, created_at: t.created_at * 1000, updated_at: t.updated_at * 1000 };
    if (withFollow) r.follow = t.messages.map((m) => ({ id: m.id, ticket_id: t.id, from: m.is_me ? "user" : "admin", type: 1, content: m.message, created_at: m.created_at * 1000 }));
    return r;
  };
  function followUp(t, isMe, message) {
    t.messages.push({ id: t.messages.length + 1, is_me: isMe, message: String(message), created_at: now() });
    t.updated_at = now();
    t.reply_status = isMe ? 0 : 1;
  }
  const isClosed = (t) => t.status === 1 || t.status === 2;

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
      ok({ plan_id: 1, token: a.subscriptionToken, expired_at: now() + 30 * 86400, u: 1024, d: 4096, transfer_enable: 107374182400, email: a.email, plan, subscribe_url: subscribeUrl(a), reset_day: 1, next_reset_at: null, device_limit: 3, alive_ip: 1 })],
    ["xboard", "GET", "/user/stat/getTrafficLog", true, () => ok(trafficLog())],
    ["xboard", "POST", "/user/changePassword", true, (b, a) => {
      if (b.old_password !== a.password) return refuse(400, "The old password is wrong");
      if (String(b.new_password ?? "").length < 6) return refuse(422, "The new password must be at least 6 characters");
      a.password = b.new_password;
      return ok(true);
    }],
    ["xboard", "GET", "/user/resetSecurity", true, (_b, a) => {
      a.subscriptionToken = randomBytes(12).toString("hex");
      return ok(subscribeUrl(a));
    }],
    ["xboard", "GET", "/user/notice/fetch", true, () => ok([], undefined)],
    ["xboard", "GET", "/user/ticket/fetch", true, (_b, a, q) => {
      if (!new URLSearchParams(q ?? "").has("id")) return ok(tickets.filter((t) => t.account === a.id).reverse().map((t) => xboardTicket(t, false)));
      const t = ticketOf(a, new URLSearchParams(q ?? "").get("id"));
      return t ? ok(xboardTicket(t, true)) : refuse(422, "Ticket does not exist");
    }],
    ["xboard", "POST", "/user/ticket/save", true, (b, a) =>
      !b.subject || !b.message ? refuse(422, "Subject and message are required") : (addTicket(a, { subject: b.subject, level: b.level, message: b.message }), ok(true))],
    ["xboard", "POST", "/user/ticket/reply", true, (b, a) => {
      const t = ticketOf(a, b.id);
      if (!t) return refuse(422, "Ticket does not exist");
      if (isClosed(t)) return refuse(422, "The ticket is closed");
      if (!b.message) return refuse(422, "Message is required");
      followUp(t, true, b.message);
      return ok(true);
    }],
    ["xboard", "POST", "/user/ticket/close", true, (b, a) => {
      const t = ticketOf(a, b.id);
      if (!t) return refuse(422, "Ticket does not exist");
      t.status = 1;
      return ok(true);
    }],
    ["ppanel", "GET", "/v1/common/site/config", false, () =>
      ok({
        site: { site_desc: "Loopback panel", site_logo: "" },
        verify_code: { email: site.emailVerify },
        invite: { force: site.inviteForce },
        auth: { mobile: { enable: site.phoneEnable, enable_whitelist: site.phoneWhitelist.length > 0, whitelist: site.phoneWhitelist } },
        subscribe: { subscribe_domain: subscribeDomain(), subscribe_path: site.subscribePath },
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
    ["ppanel", "PUT", "/v1/public/user/password", true, (b, a) => {
      if (String(b.password ?? "").length < 6) return refuse(400, "The password must be at least 6 characters");
      a.password = b.password;
      return ok(null);
    }],
    ["ppanel", "GET", "/v1/public/announcement/list", true, () => ok({ announcements: [], total: 0 })],
    ["ppanel", "GET", "/v1/public/ticket/list", true, (_b, a) => {
      const list = tickets.filter((t) => t.account === a.id).reverse().map((t) => ppanelTicket(t, false));
      return ok({ list, total: list.length });
    }],
    ["ppanel", "GET", "/v1/public/ticket/detail", true, (_b, a, q) => {
      const t = ticketOf(a, new URLSearchParams(q ?? "").get("id"));
      return t ? ok(ppanelTicket(t, true)) : refuse(404, "Ticket does not exist", 404);
    }],
    ["ppanel", "POST", "/v1/public/ticket/", true, (b, a) =>
      !b.title || !b.description ? refuse(400, "Title and description are required") : (addTicket(a, { subject: b.title, message: b.description }), ok(null))],
    ["ppanel", "POST", "/v1/public/ticket/follow", true, (b, a) => {
      const t = ticketOf(a, b.ticket_id);
      if (!t) return refuse(404, "Ticket does not exist", 404);
      if (isClosed(t)) return refuse(400, "The ticket is closed");
      if (b.from !== "user" || !b.content) return refuse(400, "Content is required");
      followUp(t, true, b.content);
      return ok(null);
    }],
    ["ppanel", "PUT", "/v1/public/ticket/", true, (b, a) => {
      const t = ticketOf(a, b.id);
      if (!t) return refuse(404, "Ticket does not exist", 404);
      if (b.status !== 2) return refuse(400, "Only closing is allowed");
      t.status = 2;
      return ok(null);
    }],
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
    /** The account of a live session's "Authorization" value, or null. */
    accountOf: sessionOf,
    /** The account whose subscription token this is, or null. */
    accountBySubscriptionToken: (token) => [...accounts.values()].find((a) => token && a.subscriptionToken === token) ?? null,
    /** The path subscriptions are served on. */
    subscribePath: () => site.subscribePath,
    /** Whether an account holds this e-mail address. */
    hasAccount: (email) => accounts.has("mail:" + String(email).toLowerCase()),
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
      "POST site": (_ctx, body) => replaceKnownKeys(site, body, "site setting"),
      // {email, password} or {telephone, area, password}: an account made directly.
      "POST account": (_ctx, body) => {
        if (!body?.password || !(body.email || body.telephone)) throw new ControlError("account needs password and email or telephone");
        addAccount(body);
        return null;
      },
      // The codes sent and not yet used: {"mail:a@b": "123456", "tel:86-138...": "..."}.
      "GET codes": () => Object.fromEntries(codes),
      // {email?, subject, level?, message?, status?}: a ticket made directly; gives {id}.
      "POST ticket": (_ctx, body) => {
        const account = accounts.get("mail:" + String(body?.email ?? DEMO_ACCOUNT.email).toLowerCase());
        if (!account || !body?.subject) throw new ControlError("ticket needs a subject and a known account");
        return { id: addTicket(account, body).id };
      },
      // {id, message}: support answers the ticket (it then waits for the user).
      "POST ticket-answer": (_ctx, body) => {
        const t = tickets.find((x) => x.id === Number(body?.id));
        if (!t || !body?.message) throw new ControlError("ticket-answer needs a known id and a message");
        followUp(t, false, body.message);
        return null;
      },
      // Every ticket as kept, messages included.
      "GET tickets": () => tickets,
      // The subscription address the panel gives an account: {email?} (the demo account by default).
      "POST subscription-url": (_ctx, body) => {
        const account = accounts.get("mail:" + String(body?.email ?? DEMO_ACCOUNT.email).toLowerCase());
        if (!account) throw new ControlError("no such account");
        return { url: subscribeUrl(account) };
      },
      // A new session of an account, as the panel would give it at sign-in: {email?} (the demo account by default).
      "POST session": (_ctx, body) => {
        const account = accounts.get("mail:" + String(body?.email ?? DEMO_ACCOUNT.email).toLowerCase());
        if (!account) throw new ControlError("no such account");
        return newSession(account);
      },
    },
  };
}
