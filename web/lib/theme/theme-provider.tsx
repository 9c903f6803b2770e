"use client";

import { createContext, useCallback, useContext, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from "react";
import { LocalKeys, readLocal, WindowEvents, writeLocal } from "@/lib/stored-keys";

export type ThemeChoice = "light" | "dark" | "system";
export type ResolvedTheme = "light" | "dark";

export const themes: readonly ThemeChoice[] = ["light", "dark", "system"];
const defaultTheme: ThemeChoice = "light";
const darkQuery = "(prefers-color-scheme: dark)";

export interface ThemeContextValue {
  theme: ThemeChoice;
  setTheme: (theme: ThemeChoice) => void;
  resolvedTheme: ResolvedTheme;
  systemTheme: ResolvedTheme;
  themes: readonly ThemeChoice[];
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

function asChoice(value: string | null): ThemeChoice {
  return value === "dark" || value === "system" || value === "light" ? value : defaultTheme;
}

function subscribeSystem(onChange: () => void) {
  const query = window.matchMedia?.(darkQuery);
  query?.addEventListener("change", onChange);
  return () => query?.removeEventListener("change", onChange);
}

function systemSnapshot(): ResolvedTheme {
  return window.matchMedia?.(darkQuery).matches ? "dark" : "light";
}

/** Switches every transition off until the browser has applied the new scheme. */
function suppressTransitions(): () => void {
  const style = document.createElement("style");
  style.appendChild(
    document.createTextNode("*,*::before,*::after{-webkit-transition:none!important;transition:none!important}"),
  );
  document.head.appendChild(style);
  return () => {
    void window.getComputedStyle(document.body).opacity;
    setTimeout(() => style.remove(), 1);
  };
}

function applyTheme(resolved: ResolvedTheme) {
  const restore = suppressTransitions();
  const root = document.documentElement;
  root.classList.remove("light", "dark");
  root.classList.add(resolved);
  root.style.colorScheme = resolved;
  restore();
}

export function ThemeProvider({ children }: { children: ReactNode }) {
  const [theme, setThemeState] = useState<ThemeChoice>(() =>
    typeof window === "undefined" ? defaultTheme : asChoice(readLocal(LocalKeys.theme)),
  );
  const systemTheme = useSyncExternalStore<ResolvedTheme>(subscribeSystem, systemSnapshot, () => "light");
  const resolvedTheme: ResolvedTheme = theme === "system" ? systemTheme : theme;

  const setTheme = useCallback((next: ThemeChoice) => {
    setThemeState(next);
    writeLocal(LocalKeys.theme, next);
  }, []);

  useEffect(() => applyTheme(resolvedTheme), [resolvedTheme]);

  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key !== LocalKeys.theme) return;
      if (event.newValue === null) setTheme(defaultTheme);
      else setThemeState(asChoice(event.newValue));
    };
    window.addEventListener(WindowEvents.storage, onStorage);
    return () => window.removeEventListener(WindowEvents.storage, onStorage);
  }, [setTheme]);

  const value = useMemo(
    () => ({ theme, setTheme, resolvedTheme, systemTheme, themes }),
    [theme, setTheme, resolvedTheme, systemTheme],
  );
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const value = useContext(ThemeContext);
  if (!value) throw new Error("useTheme must be used within ThemeProvider");
  return value;
}

/** The theme for pages: undefined until the first client render, so nothing theme-specific is pre-rendered. */
export function usePageTheme(): { theme?: ThemeChoice; resolvedTheme?: ResolvedTheme } {
  const { theme, resolvedTheme } = useTheme();
  const [mounted, setMounted] = useState(false);
  useEffect(() => setMounted(true), []);
  return mounted ? { theme, resolvedTheme } : {};
}
