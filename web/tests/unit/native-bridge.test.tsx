import { renderToString } from "react-dom/server";
import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import {
  desktopUserAgent,
  detectPlatform,
  inDesktopShell,
  invokeCommand,
  listenEvent,
  stopListening,
  usePlatform,
} from "@/lib/native-bridge";
import { installFakeBridge } from "../support/fake-bridge";

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("shell detection", () => {
  it("is true only when the shell set its flag to true", () => {
    expect(inDesktopShell()).toBe(false);
    (window as unknown as Record<string, unknown>).__QUORVEL_DESKTOP__ = "true";
    expect(inDesktopShell()).toBe(false);
    installFakeBridge(window);
    expect(inDesktopShell()).toBe(true);
  });
});

describe("invokeCommand", () => {
  it("hands name and arguments to the shell and resolves with the reply", async () => {
    const fake = installFakeBridge(window);
    await expect(invokeCommand("set_tray_locale", { locale: "ru" })).resolves.toBeNull();
    expect(fake.calls).toEqual([{ command: "set_tray_locale", args: { locale: "ru" } }]);
  });

  it("rejects with the back end's text", async () => {
    installFakeBridge(window, { rejections: { core_action: "QUORVEL:windowsTunAdmin" } });
    await expect(invokeCommand("core_action", { op: "network" })).rejects.toBe("QUORVEL:windowsTunAdmin");
  });

  it("sends nothing and rejects outside the shell", async () => {
    await expect(invokeCommand("core_action", { op: "status" })).rejects.toThrow("Desktop shell unavailable");
  });
});

describe("listenEvent", () => {
  it("delivers payloads until stopped, then removes callback and listener", async () => {
    const fake = installFakeBridge(window);
    const seen: unknown[] = [];
    const stop = await listenEvent("core-state", (e) => seen.push(e.payload));
    expect([...fake.listeners.values()]).toEqual([{ event: "core-state", target: null, callbackId: 1 }]);
    fake.emit("core-state", { phase: "ready" });
    fake.emit("core-latency", { id: "x" });
    expect(seen).toEqual([{ phase: "ready" }]);
    await stop();
    fake.emit("core-state", { phase: "connected" });
    expect(seen).toHaveLength(1);
    expect(fake.listeners.size).toBe(0);
    expect(fake.callbackCount()).toBe(0);
  });

  it("passes a window label as the target", async () => {
    const fake = installFakeBridge(window);
    await listenEvent("core-state", () => undefined, { target: "main" });
    expect([...fake.listeners.values()][0].target).toBe("main");
  });

  it("removes a listener left before the shell accepted it, once it exists", async () => {
    const fake = installFakeBridge(window, { deferListen: true });
    const pending = listenEvent("core-toggle", () => undefined);
    stopListening(pending);
    expect(fake.listeners.size).toBe(0);
    fake.acceptListens();
    await flush();
    expect(fake.listeners.size).toBe(0);
    expect(fake.callbackCount()).toBe(0);
  });

  it("forgets the callback when the shell refuses the listener", async () => {
    const fake = installFakeBridge(window);
    (window.__QUORVEL_BRIDGE__ as unknown as Record<string, unknown>).listen = () => Promise.reject("refused");
    await expect(listenEvent("core-state", () => undefined)).rejects.toBe("refused");
    expect(fake.callbackCount()).toBe(0);
  });
});

describe("detectPlatform", () => {
  it.each([
    ["Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)", "ios"],
    ["Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)", "ios"],
    ["Mozilla/5.0 (Linux; ANDROID 14; Mac OS X compatible)", "android"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15", "macos"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/120", "windows"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "windows"],
    ["", "windows"],
  ])("%s gives %s", (ua, platform) => {
    expect(detectPlatform(ua)).toBe(platform);
  });
});

describe("desktopUserAgent", () => {
  const linux = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15";
  it.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", true],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", true],
    ["Mozilla/5.0 (Linux; Android 14)", true],
    ["mozilla/5.0 (windows nt 10.0)", false],
    [linux, false],
  ])("outside the shell, %s gives %s", (ua, expected) => {
    expect(desktopUserAgent(ua)).toBe(expected);
  });

  it("counts Linux as a desktop inside the shell", () => {
    installFakeBridge(window);
    expect(desktopUserAgent(linux)).toBe(true);
    expect(desktopUserAgent("Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)")).toBe(false);
  });
});

describe("usePlatform", () => {
  function Show() {
    return <span data-testid="p">{usePlatform() ?? "none"}</span>;
  }

  it("is null when pre-rendered and the platform in the browser", () => {
    expect(renderToString(<Show />)).toContain(">none<");
    render(<Show />);
    expect(screen.getByTestId("p").textContent).toBe(detectPlatform());
  });
});
