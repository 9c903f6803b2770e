import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { COPIED_FOR_MS, CopyButton } from "@/components/order/copy-button";
import { LocaleProvider } from "@/lib/i18n/locale-provider";
import { LocalKeys } from "@/lib/stored-keys";

describe("copy button", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    localStorage.setItem(LocalKeys.locale, "en-US");
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it.each([
    ["the clipboard takes it", () => Promise.resolve(), "Copied"],
    ["the clipboard refuses", () => Promise.reject(new DOMException("denied", "NotAllowedError")), "Copy manually"],
  ])("when %s it reads %s for 1.8 s, then Copy again", async (_name, write, shown) => {
    const writeText = vi.fn(write);
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    render(
      <LocaleProvider>
        <CopyButton text="K-1" />
      </LocaleProvider>,
    );
    const button = screen.getByRole("button");
    expect(button.textContent).toBe("Copy");
    await act(async () => {
      fireEvent.click(button);
    });
    expect(writeText).toHaveBeenCalledWith("K-1");
    expect(button.textContent).toBe(shown);
    act(() => vi.advanceTimersByTime(COPIED_FOR_MS - 1));
    expect(button.textContent).toBe(shown);
    act(() => vi.advanceTimersByTime(1));
    expect(button.textContent).toBe("Copy");
  });
});
