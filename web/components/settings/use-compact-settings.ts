"use client";

import { useIsDesktopWidth } from "@/components/use-desktop-width";
import { usePlatform } from "@/lib/native-bridge";

/** The stacked form of the settings rows: on Android, or in a window narrower than 768 px. */
export function useCompactSettings(): boolean {
  const wide = useIsDesktopWidth();
  return usePlatform() === "android" || !wide;
}
