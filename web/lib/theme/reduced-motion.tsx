"use client";

import { createContext, useContext, useSyncExternalStore, type ReactNode } from "react";

const query = "(prefers-reduced-motion: reduce)";

function subscribe(onChange: () => void) {
  const list = window.matchMedia?.(query);
  list?.addEventListener("change", onChange);
  return () => list?.removeEventListener("change", onChange);
}

export function prefersReducedMotion(): boolean {
  return typeof window !== "undefined" && !!window.matchMedia?.(query).matches;
}

/** Whether the user asks for reduced motion, following changes. */
export function useReducedMotionPreference(): boolean {
  return useSyncExternalStore(subscribe, prefersReducedMotion, () => false);
}

const ReducedMotionContext = createContext(false);

export function ReducedMotionScope({ children }: { children: ReactNode }) {
  const reduced = useReducedMotionPreference();
  return <ReducedMotionContext.Provider value={reduced}>{children}</ReducedMotionContext.Provider>;
}

/** False outside a `ReducedMotionScope`. */
export function useReducedMotion(): boolean {
  return useContext(ReducedMotionContext);
}
