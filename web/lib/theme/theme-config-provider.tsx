"use client";

import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { LocalKeys, readLocal, WindowEvents } from "@/lib/stored-keys";
import { isStrictHex } from "./colors";
import {
  applyOverrides,
  defaultThemeSettings,
  parseDisplayOverrides,
  themeSettingsFrom,
  type Brand,
  type DisplayOverrides,
  type MiddlewareThemeSource,
  type ThemeConfig,
  type ThemeSettings,
} from "./theme-config";

export type MiddlewareThemeLoader = () => Promise<MiddlewareThemeSource | null>;

// The middleware client registers how to wait for its initialisation; until
// it does, the deployment's configuration is taken as absent.
let registeredLoader: MiddlewareThemeLoader = async () => null;

export function setMiddlewareThemeLoader(loader: MiddlewareThemeLoader): void {
  registeredLoader = loader;
}

interface ThemeConfigContextValue {
  config: ThemeConfig;
  customizationCode: string;
}

const ThemeConfigContext = createContext<ThemeConfigContextValue | null>(null);

function useDisplayOverrides(): DisplayOverrides {
  const [overrides, setOverrides] = useState<DisplayOverrides>({});
  useEffect(() => {
    setOverrides(parseDisplayOverrides(readLocal(LocalKeys.displayOverrides)));
    const onStorage = (event: StorageEvent) => {
      if (event.key === LocalKeys.displayOverrides) setOverrides(parseDisplayOverrides(readLocal(LocalKeys.displayOverrides)));
    };
    const onChange = (event: Event) => {
      const detail = (event as CustomEvent).detail;
      setOverrides(parseDisplayOverrides(detail && typeof detail === "object" ? detail : null));
    };
    window.addEventListener(WindowEvents.storage, onStorage);
    window.addEventListener(WindowEvents.displayOverridesChange, onChange);
    return () => {
      window.removeEventListener(WindowEvents.storage, onStorage);
      window.removeEventListener(WindowEvents.displayOverridesChange, onChange);
    };
  }, []);
  return overrides;
}

export function ThemeConfigProvider({ children, load }: { children: ReactNode; load?: MiddlewareThemeLoader }) {
  const [settings, setSettings] = useState<ThemeSettings>(defaultThemeSettings);
  const [customCode, setCustomCode] = useState("");
  const [isLoaded, setIsLoaded] = useState(false);
  const [primaryOverride, setPrimaryOverride] = useState<string | null>(null);
  const overrides = useDisplayOverrides();

  useEffect(() => {
    let alive = true;
    (async () => {
      try {
        const source = await (load ?? registeredLoader)();
        if (!alive) return;
        if (source) {
          setCustomCode(source.customizationCode ?? "");
          setSettings(themeSettingsFrom(source));
        }
      } catch (error) {
        console.warn("[ThemeConfig] Failed to load remote config, using defaults:", error);
      } finally {
        if (alive) setIsLoaded(true);
      }
    })();
    return () => {
      alive = false;
    };
  }, [load]);

  const setPrimaryColor = useCallback((colour: string) => {
    const value = typeof colour === "string" ? colour.trim() : colour;
    if (typeof value !== "string" || !isStrictHex(value)) {
      console.warn(`[ThemeConfig] Ignored invalid HEX color "${String(colour)}". Expected #RRGGBB.`);
      return;
    }
    setPrimaryOverride(value);
  }, []);

  const value = useMemo<ThemeConfigContextValue>(() => {
    const base = primaryOverride ? { ...settings, primaryColor: primaryOverride } : settings;
    const merged = applyOverrides(base, overrides, isLoaded);
    const code = typeof overrides.customizationCode === "string" ? overrides.customizationCode : customCode;
    return { config: { ...merged, setPrimaryColor, isLoaded }, customizationCode: code };
  }, [settings, primaryOverride, overrides, isLoaded, customCode, setPrimaryColor]);

  return <ThemeConfigContext.Provider value={value}>{children}</ThemeConfigContext.Provider>;
}

export function useThemeConfig(): ThemeConfig {
  const value = useContext(ThemeConfigContext);
  if (!value) throw new Error("useThemeConfig must be used within ThemeConfigProvider");
  return value.config;
}

/** The record, or null outside the provider (for pieces that also render on their own). */
export function useOptionalThemeConfig(): ThemeConfig | null {
  return useContext(ThemeConfigContext)?.config ?? null;
}

export function useBrand(): Brand {
  return useContext(ThemeConfigContext)?.config.brand ?? defaultThemeSettings.brand;
}

export function usePrimaryColor(): { primaryColor: string; setPrimaryColor: (colour: string) => void } {
  const value = useContext(ThemeConfigContext);
  if (!value) {
    return {
      primaryColor: "#000000",
      setPrimaryColor: () => console.warn("[ThemeConfig] setPrimaryColor used outside ThemeConfigProvider"),
    };
  }
  return { primaryColor: value.config.primaryColor, setPrimaryColor: value.config.setPrimaryColor };
}

/** The customization code in force: the override's when present, else the configuration's. */
export function useCustomizationCode(): string {
  return useContext(ThemeConfigContext)?.customizationCode ?? "";
}
