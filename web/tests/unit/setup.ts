import { cleanup } from "@testing-library/react";
import { afterEach, vi } from "vitest";
import { removeFakeBridge } from "../support/fake-bridge";

// jsdom has no media queries; tests that need one stub it themselves.
if (!window.matchMedia) {
  window.matchMedia = ((query: string) => ({
    matches: false,
    media: query,
    onchange: null,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
    addListener: () => undefined,
    removeListener: () => undefined,
    dispatchEvent: () => false,
  })) as unknown as typeof window.matchMedia;
}

afterEach(() => {
  cleanup();
  removeFakeBridge(window);
  localStorage.clear();
  document.documentElement.removeAttribute("lang");
  document.documentElement.className = "";
  vi.unstubAllGlobals();
});

// The mapper writes unknown messages to the debug console by design; keep the run's output readable.
console.debug = () => undefined;
