"use client";

import { useSyncExternalStore } from "react";

const query = "(min-width: 768px)";

function subscribe(onChange: () => void) {
  const list = window.matchMedia?.(query);
  list?.addEventListener("change", onChange);
  return () => list?.removeEventListener("change", onChange);
}

/** True while the window is at least 768 px wide; true before the first client render. */
export function useIsDesktopWidth(): boolean {
  return useSyncExternalStore(
    subscribe,
    () => window.matchMedia?.(query).matches ?? true,
    () => true,
  );
}

/** The same test under the name the pages use. */
export const isDesktopWidth = useIsDesktopWidth;
