"use client";

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { LocalKeys, readLocal, writeLocal } from "@/lib/stored-keys";
import { AppTexts, type AppTextsShape } from "./app-texts";
import { normalizeLocale, type Locale } from "./locales";

export interface LocaleContextValue {
  locale: Locale;
  setLocale: (locale: Locale) => void;
  messages: AppTextsShape;
}

const LocaleContext = createContext<LocaleContextValue | null>(null);

/** The locale pages are pre-rendered with; the stored or detected one replaces it right after mount. */
const prerenderedLocale: Locale = "en-US";

export function startLocale(): Locale {
  const stored = readLocal(LocalKeys.locale);
  if (stored) return normalizeLocale(stored);
  return normalizeLocale(typeof navigator !== "undefined" ? navigator.language : undefined);
}

export function LocaleProvider({ children }: { children: ReactNode }) {
  const [locale, setLocaleState] = useState<Locale>(prerenderedLocale);
  const started = useRef(false);

  useEffect(() => {
    started.current = true;
    setLocaleState(startLocale());
  }, []);

  useEffect(() => {
    // The documents carry their pre-rendered language until the start locale is known.
    if (started.current) document.documentElement.lang = locale;
  }, [locale]);

  const setLocale = useCallback((next: Locale) => {
    started.current = true;
    setLocaleState(next);
    writeLocal(LocalKeys.locale, next);
    document.documentElement.lang = next;
  }, []);

  const value = useMemo(() => ({ locale, setLocale, messages: AppTexts[locale] }), [locale, setLocale]);
  return <LocaleContext.Provider value={value}>{children}</LocaleContext.Provider>;
}

export function useI18n(): LocaleContextValue {
  const value = useContext(LocaleContext);
  if (!value) throw new Error("useI18n must be used within LocaleProvider");
  return value;
}
