import { act, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ConnectionEventBridge } from "@/components/connection-event-bridge";
import { orderInRows, staggerFor } from "@/components/page-entrances";
import { ConnectionTexts } from "@/lib/i18n/connection-texts";
import { LocaleProvider, useI18n } from "@/lib/i18n/locale-provider";
import { LocalKeys } from "@/lib/stored-keys";
import { ThemeProvider } from "@/lib/theme/theme-provider";
import { installFakeBridge } from "../support/fake-bridge";
import { useAgent, userAgents } from "../support/user-agents";

function ChooseRussian() {
  const { setLocale } = useI18n();
  return <button onClick={() => setLocale("ru")}>ru</button>;
}

function mount() {
  return render(
    <ThemeProvider>
      <LocaleProvider>
        <ConnectionEventBridge />
        <ChooseRussian />
      </LocaleProvider>
    </ThemeProvider>,
  );
}

const trayCalls = (fake: ReturnType<typeof installFakeBridge>) =>
  fake.calls.filter((c) => c.command === "set_tray_locale").map((c) => c.args.locale);

describe("ConnectionEventBridge", () => {
  it.each([
    ["windows", userAgents.windows],
    ["this desktop shell on Linux", userAgents.linux],
  ])("tells the tray the start locale and every change on %s", async (_label, ua) => {
    useAgent(ua);
    localStorage.setItem(LocalKeys.locale, "zh-TW");
    const fake = installFakeBridge(window, { rejections: { set_tray_locale: "Unsupported locale" } });
    mount();
    await waitFor(() => expect(trayCalls(fake).at(-1)).toBe("zh-TW"));
    act(() => screen.getByText("ru").click());
    await waitFor(() => expect(trayCalls(fake).at(-1)).toBe("ru"));
    expect(fake.calls.some((c) => c.command === "core_action" && c.args.op === "system-theme")).toBe(false);
  });

  it.each([
    ["a plain browser", userAgents.windows, false],
    ["iOS", userAgents.ios, true],
  ])("sends nothing to the tray in %s", async (_label, ua, shell) => {
    useAgent(ua);
    const fake = shell ? installFakeBridge(window) : null;
    mount();
    await act(async () => undefined);
    expect(fake ? trayCalls(fake) : []).toEqual([]);
  });

  it("reports the resolved theme on Android only", async () => {
    useAgent(userAgents.android);
    const fake = installFakeBridge(window);
    mount();
    await waitFor(() =>
      expect(fake.calls).toContainEqual({ command: "core_action", args: { op: "system-theme", args: { dark: false } } }),
    );
    expect(trayCalls(fake)).toEqual([]);
  });

  it("shows tray errors through the mapper in the user's locale", async () => {
    useAgent(userAgents.windows);
    localStorage.setItem(LocalKeys.locale, "ja");
    const sonner = await import("sonner");
    const error = vi.spyOn(sonner.toast, "error").mockImplementation(() => 1);
    const debug = vi.spyOn(console, "debug").mockImplementation(() => undefined);
    const fake = installFakeBridge(window);
    const { unmount } = mount();
    await waitFor(() => expect(fake.listeners.size).toBe(3));
    fake.emit("core-tray-error", "QUORVEL:windowsTunAdmin");
    fake.emit("core-tray-error", "Mihomo did not start");
    expect(error.mock.calls.map((c) => c[0])).toEqual([ConnectionTexts.ja.windowsTunAdmin, ConnectionTexts.ja.operationFailed]);
    expect(debug).toHaveBeenCalledWith("[Quorvel operation]", "Mihomo did not start");
    unmount();
    await waitFor(() => expect(fake.listeners.size).toBe(0));
  });
});

describe("page entrance order and pace", () => {
  const box = (id: string, left: number, top: number, width = 100, height = 40) => ({
    el: { id } as unknown as Element,
    rect: { left, top, width, height, right: left + width, bottom: top + height } as DOMRect,
  });
  const ids = (els: Element[]) => els.map((e) => (e as unknown as { id: string }).id);

  it("reads rows top to bottom and each row left to right", () => {
    const order = orderInRows([box("c", 0, 100), box("b", 220, 4), box("a", 0, 0), box("d", 120, 98)]);
    expect(ids(order)).toEqual(["a", "b", "c", "d"]);
  });

  it("joins side-by-side boxes whose centres line up even when their tops differ", () => {
    // A tall card beside a short one, vertically centred on it.
    const order = orderInRows([box("tall", 0, 0, 100, 100), box("short", 150, 35, 100, 30), box("below", 0, 120)]);
    expect(ids(order)).toEqual(["tall", "short", "below"]);
  });

  it.each([
    ["page", 1, 50],
    ["page", 11, 36],
    ["dashboard", 2, 50],
    ["dialog", 2, 30],
    ["dialog", 9, 15],
  ] as const)("%s with %i elements staggers by %s ms", (variant, n, ms) => {
    expect(staggerFor(variant, n)).toBe(ms);
  });
});
