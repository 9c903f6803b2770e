import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { toast } from "sonner";
import { middlewareClient } from "@/lib/middleware/client";
import {
  captchaTarget,
  formBody,
  getSiteConfig,
  getSubscription,
  panelHeaders,
  ppanelData,
  ppanelSubscribeUrl,
  requestForm,
  requestGet,
  requestJson,
  shouldAnnounce,
  signInByPhone,
  toUnixMillis,
  toUnixSeconds,
} from "@/lib/panel/client";
import { clearSession, saveSession } from "@/lib/panel/session";
import { LocalKeys, WindowEvents } from "@/lib/stored-keys";

let board = "";
type Sent = { path: string; options: Record<string, any> };
let sent: Sent[] = [];
let answer: (path: string, options: Record<string, any>) => unknown = () => ({});

beforeEach(() => {
  board = "";
  sent = [];
  vi.spyOn(middlewareClient, "init").mockResolvedValue(undefined);
  vi.spyOn(middlewareClient, "getBoardType").mockImplementation(() => board);
  vi.spyOn(middlewareClient, "request").mockImplementation(async (path: string, options: any = {}) => {
    sent.push({ path, options });
    return answer(path, options) as never;
  });
  vi.spyOn(toast, "error").mockImplementation(() => 0);
  vi.spyOn(toast, "info").mockImplementation(() => 0);
});
afterEach(() => {
  answer = () => ({});
});

function events() {
  const seen: string[] = [];
  for (const name of [WindowEvents.authChanged, WindowEvents.authCleared, WindowEvents.accountRemindersRefresh]) {
    window.addEventListener(name, () => seen.push(name));
  }
  return seen;
}

describe("family choice and toasts", () => {
  it.each([
    ["PPANEL", "success", false],
    ["ppanel", "Success", false],
    ["ppanel", "操作成功", true],
    ["Xboard", "操作成功", false],
    ["xboard", "操作成功", true],
    ["v3board", "success", true],
    ["", "", false],
    ["Xboard", undefined, false],
  ])("board %j: message %j announced is %s", (type, message, expected) => {
    board = type;
    expect(shouldAnnounce(message)).toBe(expected);
  });

  it.each([
    ["PPANEL", "/v1/common/site/config"],
    ["Xboard", "/guest/comm/config"],
    ["xboard", "/guest/comm/config"],
    ["v3board", "/guest/comm/config"],
    ["", "/guest/comm/config"],
  ])("board %j reads the site configuration at %s", async (type, path) => {
    board = type;
    answer = () => ({ data: {} });
    await getSiteConfig();
    expect(sent.map((s) => s.path)).toEqual([path]);
  });

  it("the Xboard family refuses telephone sign-in without a request", async () => {
    board = "xboard";
    await expect(signInByPhone({ telephone: "1", telephone_area_code: "86", password: "p" })).rejects.toThrow("This panel does not support telephone authentication");
    expect(sent).toEqual([]);
  });
});

describe("headers", () => {
  it.each([
    ["ppanel", "Bearer abc", "abc"],
    ["ppanel", "bearer\tabc", "abc"],
    ["ppanel", "BEARER  abc", "abc"],
    ["ppanel", "abc", "abc"],
    ["xboard", "Bearer abc", "Bearer abc"],
  ])("board %s sends auth_data %j as %j", (type, stored, expected) => {
    board = type;
    localStorage.setItem(LocalKeys.authData, stored);
    expect(panelHeaders()["Authorization"]).toBe(expected);
  });

  it("adds locale and captcha token after the caller's headers and leaves empty values out", () => {
    localStorage.setItem(LocalKeys.locale, "ja");
    localStorage.setItem(LocalKeys.capToken, "cap-1");
    localStorage.setItem(LocalKeys.authData, "");
    expect(panelHeaders({ "X-Extra": "1" })).toEqual({ "x-extra": "1", "Accept-Language": "ja", "X-Cap-Token": "cap-1" });
  });
});

describe("bodies and envelopes", () => {
  it("a form body leaves out null, absent and empty fields", () => {
    expect(formBody({ email: "a@b.c", password: " p ", invite_code: "", email_code: null, x: undefined, n: 0 })).toBe("email=a%40b.c&password=+p+&n=0");
  });

  it.each([
    [{ code: 200, msg: "success", data: 1 }, { value: { data: 1, message: "success" } }, 0],
    [{ code: 0, data: [1] }, { value: { data: [1] } }, 0],
    [{ data: 2 }, { value: { data: 2 } }, 0],
    [{ code: "x", msg: "fine", data: 3 }, { value: { data: 3, message: "fine" } }, 1],
    [{ code: 500 }, { error: "PPanel request failed (500)" }, 0],
    [{ code: 400, msg: "Incorrect email or password" }, { error: "Incorrect email or password" }, 0],
  ])("JSON answer %j gives %j", async (envelope, expected, infos) => {
    board = "ppanel";
    answer = () => envelope;
    const got = await requestJson("/v1/x", "POST", { a: 1 }).then(
      (value) => ({ value }),
      (e: Error) => ({ error: e.message }),
    );
    expect(got).toEqual(expected);
    expect(vi.mocked(toast.info)).toHaveBeenCalledTimes(infos);
    if ("error" in expected) expect(vi.mocked(toast.error)).toHaveBeenCalledTimes(1);
    expect(sent[0].options.headers["Content-Type"]).toBe("application/json");
    expect(sent[0].options.body).toBe('{"a":1}');
  });

  it.each([
    [{ code: 200, data: 5 }, { value: 5 }],
    [{ data: 6 }, { value: 6 }],
    [{ code: 403, msg: "Forbidden" }, { error: "Forbidden" }],
    [{ code: 403 }, { error: "PPanel request failed" }],
    [{ code: "x" }, { error: "PPanel request failed" }],
  ])("read of %j gives %j", async (envelope, expected) => {
    board = "ppanel";
    answer = () => envelope;
    expect(await ppanelData("/v1/y").then((value) => ({ value }), (e: Error) => ({ error: e.message }))).toEqual(expected);
  });

  it("the PPanel site configuration names the failing code", async () => {
    board = "ppanel";
    answer = () => ({ code: 502 });
    await expect(getSiteConfig()).rejects.toThrow("PPanel request failed (502)");
  });

  it("a successful form call fires the reminders event and announces a message", async () => {
    board = "xboard";
    const seen = events();
    answer = () => ({ data: true, message: "操作成功" });
    await requestForm("/user/x", { a: "1" });
    expect(seen).toEqual([WindowEvents.accountRemindersRefresh]);
    expect(vi.mocked(toast.info)).toHaveBeenCalledTimes(1);
    expect(sent[0].options.headers["Content-Type"]).toBe("application/x-www-form-urlencoded");
  });
});

describe("times", () => {
  it.each([
    [toUnixSeconds, 1_700_000_000_000, 1_700_000_000],
    [toUnixSeconds, 1_700_000_000.9, 1_700_000_000],
    [toUnixSeconds, 99_999_999_999.5, 99_999_999_999],
    [toUnixSeconds, 100_000_000_000, 100_000_000],
    [toUnixSeconds, null, null],
    [toUnixSeconds, Infinity, null],
    [toUnixMillis, 1_700_000_000, 1_700_000_000_000],
    [toUnixMillis, 99_999_999_999, 99_999_999_999_000],
    [toUnixMillis, 100_000_000_000.7, 100_000_000_000],
    [toUnixMillis, NaN, null],
  ])("%o of %s is %s", (fn, value, expected) => {
    expect(fn(value)).toBe(expected);
  });
});

describe("PPanel subscription URL", () => {
  const origin = "https://mw.example";
  it.each([
    [{ subscribe_domain: "sub.example/", subscribe_path: "api/sub" }, "a b", "https://sub.example/api/sub?token=a%20b"],
    [{ subscribe_domain: " HTTP://sub.example ", subscribe_path: "/s" }, "t", "HTTP://sub.example/s?token=t"],
    [{ subscribe_domain: "", subscribe_path: "/s" }, "t", "https://mw.example/s?token=t"],
    [{ subscribe_path: "/s" }, "t", "https://mw.example/s?token=t"],
    [{ subscribe_domain: "sub.example" }, "t", ""],
    [{ subscribe_domain: "sub.example", subscribe_path: "/s" }, "", ""],
  ])("%j with token %j is %j", (subscribe, token, expected) => {
    expect(ppanelSubscribeUrl(subscribe, token, origin)).toBe(expected);
  });

  it("chooses the stored subscription, else the first active one, and reads the link settings once", async () => {
    board = "ppanel";
    localStorage.setItem(LocalKeys.ppanelSubscriptionId, "7");
    answer = () => ({ code: 200, data: { subscribe: { subscribe_domain: "s.example", subscribe_path: "/sub" } } });
    const list = [
      { id: 5, status: 1, token: "five" },
      { id: 7, status: 0, token: "seven", traffic: 9, subscribe: { id: 2, name: "P", inventory: -1 } },
    ];
    const { data } = await getSubscription(list);
    expect(data?.subscribe_url).toBe("https://s.example/sub?token=seven");
    expect(data?.plan?.capacity_limit).toBe(null);
    expect(data?.transfer_enable).toBe(9);
    expect(sent.map((s) => s.path)).toEqual(["/v1/common/site/config"]);
    localStorage.removeItem(LocalKeys.ppanelSubscriptionId);
    expect((await getSubscription(list)).data?.token).toBe("five");
  });
});

describe("captcha demand", () => {
  it.each([
    ["/dashboard/plan/?id=3", "/verify?redirect=%2Fdashboard%2Fplan%2F%3Fid%3D3"],
    ["/verify/?redirect=%2F", null],
    ["/verify", null],
    ["/", "/verify?redirect=%2F"],
  ])("on %s goes to %s", (here, target) => {
    expect(captchaTarget(here)).toBe(target);
  });
});

describe("session", () => {
  it("saving the same auth_data fires nothing and keeps the chosen subscription", () => {
    saveSession("t", "A", "a@b.c");
    localStorage.setItem(LocalKeys.ppanelSubscriptionId, "3");
    const seen = events();
    saveSession("t2", "A");
    expect(seen).toEqual([]);
    expect(localStorage.getItem(LocalKeys.ppanelSubscriptionId)).toBe("3");
    expect(localStorage.getItem(LocalKeys.authEmail)).toBe("a@b.c");
    saveSession("t3", "B", "");
    expect(seen).toEqual([WindowEvents.authChanged]);
    expect(localStorage.getItem(LocalKeys.ppanelSubscriptionId)).toBe(null);
    clearSession();
    expect(seen).toEqual([WindowEvents.authChanged, WindowEvents.authCleared]);
    expect([LocalKeys.token, LocalKeys.authData, LocalKeys.authEmail].map((k) => localStorage.getItem(k))).toEqual([null, null, null]);
  });

  // A 401 of the account the call began with ends that session, with the
  // event; one that arrives after another account signed in changes nothing.
  it.each([
    ["GET", "current", true],
    ["GET", "late", false],
    ["JSON", "current", true],
    ["JSON", "late", false],
    ["form", "current", true],
    ["form", "late", false],
  ])("a %s call's 401 that is %s clears the session: %s", async (kind, timing, cleared) => {
    board = kind === "JSON" ? "ppanel" : "xboard";
    saveSession("old", "OLD");
    const seen = events();
    answer = () => {
      if (timing === "late") saveSession("new", "NEW");
      throw new Error("HTTP 401: Unauthorized");
    };
    const call = kind === "GET" ? requestGet("/user/info") : kind === "JSON" ? requestJson("/v1/x", "POST", {}) : requestForm("/user/x", {});
    await expect(call).rejects.toThrow("HTTP 401: Unauthorized");
    expect(seen.includes(WindowEvents.authCleared)).toBe(cleared);
    expect(localStorage.getItem(LocalKeys.authData)).toBe(cleared ? null : "NEW");
  });

  it("a GET that is no longer current fails before sending and shows nothing", async () => {
    const controller = new AbortController();
    controller.abort();
    await expect(requestGet("/user/info", { signal: controller.signal })).rejects.toMatchObject({ name: "AbortError", message: "Aborted" });
    await expect(requestGet("/user/info", { isCurrent: () => false })).rejects.toMatchObject({ name: "AbortError" });
    expect(sent).toEqual([]);
  });

  it("a GET failure that arrives after its caller moved on shows no toast", async () => {
    let wanted = true;
    answer = () => {
      wanted = false;
      throw new Error("HTTP 500: boom");
    };
    await expect(requestGet("/user/info", { isCurrent: () => wanted })).rejects.toThrow("HTTP 500: boom");
    expect(vi.mocked(toast.error)).not.toHaveBeenCalled();
  });

  it("a quiet GET shows no toast for a failure, and a 401 still ends the session", async () => {
    saveSession("old", "OLD");
    answer = () => {
      throw new Error("HTTP 500: boom");
    };
    await expect(requestGet("/user/info", { quiet: true })).rejects.toThrow("HTTP 500: boom");
    answer = () => {
      throw new Error("HTTP 401: Unauthorized");
    };
    await expect(requestGet("/user/info", { quiet: true })).rejects.toThrow("HTTP 401: Unauthorized");
    expect(vi.mocked(toast.error)).not.toHaveBeenCalled();
    expect(localStorage.getItem(LocalKeys.authData)).toBeNull();
  });
});
