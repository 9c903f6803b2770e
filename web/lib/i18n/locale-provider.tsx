"use client";

import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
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
  // `started` turns true with the start locale: until then the documents keep
  // their pre-rendered language, and the pre-rendered locale is never applied
  // to the document on the way to the start locale.
  const [state, setState] = useState<{ locale: Locale; started: boolean }>({ locale: prerenderedLocale, started: false });
  const { locale, started } = state;

  useEffect(() => {
    setState({ locale: startLocale(), started: true });
  }, []);

  useEffect(() => {
    if (started) document.documentElement.lang = locale;
  }, [locale, started]);

  const setLocale = useCallback((next: Locale) => {
    setState({ locale: next, started: true });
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
