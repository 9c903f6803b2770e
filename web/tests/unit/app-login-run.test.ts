import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const sent: { action: string; body: Record<string, unknown> }[] = [];
let pollAnswer: () => Promise<Response>;
let expiresIn = 5;

vi.mock("@/lib/middleware/client", () => ({ middlewareConfig: () => ({ middlewareUrl: "https://m.test", mapToken: "t" }) }));
vi.mock("@/lib/transport/transport", () => ({
  transportFetch: vi.fn(async (url: string, request: { body: string }) => {
    const action = url.slice("https://m.test/_proxy/app-login/".length);
    const body = JSON.parse(request.body);
    sent.push({ action, body });
    if (action === "start") {
      return Response.json({ origin: "https://site.test", id: "0f8fad5b-d9cb-469f-a165-70867728950e", code: "123456", secret: "ab".repeat(32), expires_in: expiresIn });
    }
    if (body.cancel) return Response.json({ status: "cancelled" });
    return pollAnswer();
  }),
}));

const { runAppLogin } = await import("@/lib/app-login");

function start() {
  const hooks = { onTicket: vi.fn(), onReset: vi.fn(), onApproved: vi.fn() };
  runAppLogin(hooks, () => false);
  return hooks;
}

const polls = () => sent.filter((s) => s.action === "poll" && !s.body.cancel).length;
const cancels = () => sent.filter((s) => s.action === "poll" && s.body.cancel === true).length;

beforeEach(() => {
  sent.length = 0;
  expiresIn = 5;
  vi.useFakeTimers();
  vi.spyOn(window, "open").mockReturnValue(null);
});

afterEach(() => {
  vi.useRealTimers();
});

describe("sign-in by code run", () => {
  it("a poll that hangs past the ticket's time counts as expiry, with one cancel poll", async () => {
    pollAnswer = () => new Promise<Response>(() => undefined);
    const hooks = start();
    await vi.advanceTimersByTimeAsync(2500);
    expect(polls()).toBe(1);
    await vi.advanceTimersByTimeAsync(2499);
    expect(hooks.onReset).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(hooks.onReset).toHaveBeenCalledWith("expired");
    expect(cancels()).toBe(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect([polls(), cancels(), hooks.onReset.mock.calls.length]).toEqual([1, 1, 1]);
  });

  it("a 410 poll is expiry without a cancel poll; an approval without a session value too", async () => {
    for (const answer of [new Response("{}", { status: 410 }), Response.json({ status: "approved", auth_data: "" })]) {
      sent.length = 0;
      pollAnswer = async () => answer;
      const hooks = start();
      await vi.advanceTimersByTimeAsync(2500);
      expect(hooks.onReset).toHaveBeenCalledWith("expired");
      expect(hooks.onApproved).not.toHaveBeenCalled();
      expect(cancels()).toBe(0);
    }
  });

  it("a failed poll is retried; a success in between starts the count again", async () => {
    const answers = [500, 500, 200, 500, 500, 500];
    pollAnswer = async () => {
      const status = answers.shift()!;
      return status === 200 ? Response.json({ status: "pending" }) : new Response("", { status });
    };
    expiresIn = 300;
    const hooks = start();
    for (let i = 0; i < 5; i++) await vi.advanceTimersByTimeAsync(2500);
    expect(hooks.onReset).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(2500);
    expect(hooks.onReset).toHaveBeenCalledWith("unavailable");
    expect(polls()).toBe(6);
    expect(cancels()).toBe(1);
  });
});
