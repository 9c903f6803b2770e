import { describe, expect, it, vi } from "vitest";
import { configureTransport, relayResponse, transportFetch, transportOp, usesNativeTransport } from "@/lib/transport/transport";
import { installFakeBridge } from "../support/fake-bridge";
import { useAgent, userAgents } from "../support/user-agents";

const origin = "http://127.0.0.1:7000";
const token = "t".repeat(48);
const agents = userAgents;

type Reply = { status: number; headers: Record<string, string>; body: number[] };

/** A shell whose back end answers "fetch" with `reply` (or the result of a function of the args). */
function shell(reply: Reply | ((args: any) => Reply | Promise<Reply>) = { status: 200, headers: {}, body: [] }, extra: Record<string, (args: any) => unknown> = {}) {
  useAgent(agents.linux);
  return installFakeBridge(window, {
    handlers: {
      api_transport: (call) => {
        const { op, args } = call as { op: string; args: any };
        if (extra[op]) return extra[op](args);
        if (op === "fetch") return typeof reply === "function" ? reply(args) : reply;
        return { revision: null, enabled: true };
      },
    },
  });
}

const ops = (fake: ReturnType<typeof installFakeBridge>) => fake.calls.map((c) => (c.args as { op: string }).op);

describe("usesNativeTransport", () => {
  it.each([
    ["Windows inside the shell", agents.windows, true, true],
    ["this Linux shell", agents.linux, true, true],
    ["Android inside the shell", agents.android, true, true],
    ["iOS inside the shell", agents.ios, true, false],
    ["a plain Windows browser", agents.windows, false, false],
  ])("%s", (_name, ua, inShell, expected) => {
    useAgent(ua);
    if (inShell) installFakeBridge(window);
    expect(usesNativeTransport()).toBe(expected);
  });
});

describe("transportFetch", () => {
  it("is exactly a network fetch in a plain browser", async () => {
    useAgent(agents.windows);
    const answer = new Response("x");
    const fetch = vi.fn(async () => answer);
    vi.stubGlobal("fetch", fetch);
    const request = { method: "POST", body: "b", cache: "no-store" as const, credentials: "include" as const };
    expect(await transportFetch("https://elsewhere.example/x", request, origin, token)).toBe(answer);
    expect(fetch).toHaveBeenCalledWith("https://elsewhere.example/x", request);
  });

  it("relays through the back end with lower-case joined headers and the body's UTF-8 bytes", async () => {
    const fake = shell({ status: 201, headers: { "content-type": "application/json", "x-a": "1" }, body: [123, 125] });
    const headers = new Headers([["X-Signature", "s"], ["Accept", "a"]]);
    headers.append("accept", "b");
    const response = await transportFetch(origin + "/m/x?q=é", { method: "PATCH", headers, body: "é" }, origin, token);
    expect([response.status, response.headers.get("x-a"), await response.text()]).toEqual([201, "1", "{}"]);
    expect(fake.calls.map((c) => c.args)).toEqual([
      { op: "configure", args: { origin, map_token: token, force: false } },
      { op: "fetch", args: { origin, map_token: token, path: "/m/x?q=é", method: "PATCH", headers: { accept: "a, b", "x-signature": "s" }, body: [195, 169] } },
    ]);
    expect(fake.calls.every((c) => c.command === "api_transport")).toBe(true);
  });

  it.each([
    ["no body", undefined, null, "GET"],
    ["a byte array", new Uint8Array([0, 255]), [0, 255], "GET"],
    ["a byte buffer", new Uint8Array([7, 8, 9]).buffer, [7, 8, 9], "GET"],
    ["a view into a larger buffer", new Uint8Array([1, 2, 3, 4]).subarray(1, 3), [2, 3], "GET"],
  ])("sends %s", async (_name, body, bytes, method) => {
    const fake = shell();
    await transportFetch(origin + "/p", { body }, origin, token);
    expect(fake.calls[1].args).toMatchObject({ op: "fetch", args: { body: bytes, method } });
  });

  it("keeps the caller's origin with its slash and cuts the path after it", async () => {
    const fake = shell();
    await transportFetch(origin + "/a/b", {}, origin + "/", token);
    expect(fake.calls[1].args).toMatchObject({ args: { origin: origin + "/", path: "/a/b" } });
  });

  it.each([
    ["another origin", "http://127.0.0.1:7001/p"],
    ["a longer port sharing the prefix", origin + "0/p"],
    ["the bare origin", origin],
  ])("refuses %s and sends nothing", async (_name, url) => {
    const fake = shell();
    await expect(transportFetch(url, {}, origin, token)).rejects.toBe("API_PROXY_ORIGIN_INVALID");
    expect(fake.calls).toEqual([]);
  });

  it("refuses a form-data body before any fetch", async () => {
    const fake = shell();
    const form = new FormData();
    form.set("a", "1");
    await expect(transportFetch(origin + "/p", { method: "POST", body: form }, origin, token)).rejects.toBe("API_PROXY_REQUEST_INVALID");
    expect(ops(fake)).not.toContain("fetch");
  });

  it.each([101, 204, 205, 304])("gives status %i without a body even when bytes came", async (status) => {
    shell({ status, headers: { etag: "e" }, body: [1, 2, 3] });
    const response = await transportFetch(origin + "/p", {}, origin, token);
    expect([response.status, response.ok, response.body, response.headers.get("etag")]).toEqual([status, status >= 200 && status < 300, null, "e"]);
  });

  it("passes a redirect on as a response", async () => {
    shell({ status: 302, headers: { location: "/elsewhere" }, body: [] });
    const response = await transportFetch(origin + "/p", {}, origin, token);
    expect([response.status, response.headers.get("location")]).toEqual([302, "/elsewhere"]);
  });

  it("fails at once for a signal aborted before the call", async () => {
    const fake = shell();
    const controller = new AbortController();
    controller.abort();
    const error = await transportFetch(origin + "/p", { signal: controller.signal }, origin, token).catch((e) => e);
    expect([error.name, error.message]).toEqual(["AbortError", "Aborted"]);
    expect(fake.calls).toEqual([]);
  });

  it("waits for the back end's answer of a request aborted while relayed, then fails with the abort", async () => {
    const controller = new AbortController();
    let answered = false;
    const fake = shell(async () => {
      controller.abort();
      await new Promise((r) => setTimeout(r, 0));
      answered = true;
      return { status: 200, headers: {}, body: [] };
    });
    const error = await transportFetch(origin + "/p", { signal: controller.signal }, origin, token).catch((e) => e);
    expect([error.name, error.message, answered]).toEqual(["AbortError", "Aborted", true]);
    expect(ops(fake)).toEqual(["configure", "fetch"]);
  });

  it("goes on with the fetch when configure fails, and gives the back end's refusal as its text", async () => {
    const fake = shell(
      () => {
        throw new Error("API_PROXY_CONFIG_UNAVAILABLE");
      },
      {
        configure: () => {
          throw "API_PROXY_ORIGIN_INVALID";
        },
      },
    );
    await expect(transportFetch(origin + "/p", {}, origin, token)).rejects.toBe("API_PROXY_CONFIG_UNAVAILABLE");
    expect(ops(fake)).toEqual(["configure", "fetch"]);
  });

  it.each([
    [false, "network"],
    [true, "relay"],
  ])("on Android with the transport enabled %s takes the %s road", async (enabled, road) => {
    const fake = shell({ status: 200, headers: {}, body: [] }, { status: () => ({ enabled }) });
    useAgent(agents.android);
    const fetch = vi.fn(async () => new Response("n"));
    vi.stubGlobal("fetch", fetch);
    await transportFetch(origin + "/p", {}, origin, token);
    expect(fetch.mock.calls.length > 0 ? "network" : "relay").toBe(road);
    expect(ops(fake)[0]).toBe("status");
  });
});

describe("configureTransport and transportOp", () => {
  it("configures only inside the shell, and fails on a refusal", async () => {
    useAgent(agents.windows);
    await expect(configureTransport(origin, token, true)).resolves.toBeUndefined();
    const fake = shell(undefined, { configure: () => Promise.reject(new Error("API_PROXY_ORIGIN_INVALID")) });
    await expect(configureTransport(origin, token, true)).rejects.toBe("API_PROXY_ORIGIN_INVALID");
    expect(fake.calls[0].args).toEqual({ op: "configure", args: { origin, map_token: token, force: true } });
  });

  it("sends an operation with null arguments when none are given", async () => {
    const fake = shell(undefined, { status: () => ({ revision: 3 }) });
    expect(await transportOp("status")).toEqual({ revision: 3 });
    expect(fake.calls[0].args).toEqual({ op: "status", args: null });
  });

  it("keeps a reply's headers that the platform can hold", () => {
    const response = relayResponse({ status: 200, headers: { good: "1", "bad name": "2" }, body: [] });
    expect([...response.headers]).toEqual([["good", "1"]]);
  });
});
