"use client";

import { useEffect, useId, useState, type ReactNode } from "react";
import { PageIllustration, RadioList, SegmentedControl, Select, SettingsRow, SettingsSection } from "@/components/kit";
import { ModeSelector } from "@/components/connection";
import { ConnectionPreferences, useConnectionPreferences, type ConnectionLayout } from "@/lib/connection";
import { ConnectionTexts } from "@/lib/i18n/connection-texts";
import { useI18n } from "@/lib/i18n/locale-provider";
import { isLocale, localeNames, supportedLocales, type Locale } from "@/lib/i18n/locales";
import { SettingsTexts } from "@/lib/i18n/settings-texts";
import { inDesktopShell, usePlatform } from "@/lib/native-bridge";
import { usePageTheme, useTheme, type ThemeChoice } from "@/lib/theme/theme-provider";
import { ApiProxySection } from "./api-proxy-panel";
import { CoreSettingsForm } from "./core-settings-form";
import { SpeedIslandSwitch } from "./speed-island-switch";
import { useCompactSettings } from "./use-compact-settings";
import "./settings.css";

const APP_VERSION = "v2.1.2";
const CORE_LINE = "Mihomo v1.19.34 · GPL-3.0";

/** Whether the native bridge is present: false until the page has mounted. */
function useBridgePresent(): boolean {
  const [present, setPresent] = useState(false);
  useEffect(() => setPresent(inDesktopShell()), []);
  return present;
}

const icon = (path: ReactNode) => (
  <svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
    {path}
  </svg>
);
const themeIcons: Record<ThemeChoice, ReactNode> = {
  system: icon(
    <>
      <rect x="3" y="4" width="18" height="12" rx="2" />
      <path d="M8 20h8M12 16v4" />
    </>,
  ),
  light: icon(
    <>
      <circle cx="12" cy="12" r="4" />
      <path d="M12 2v2M12 20v2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M2 12h2M20 12h2M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4" />
    </>,
  ),
  dark: icon(<path d="M20 14.5A8 8 0 0 1 9.5 4 8 8 0 1 0 20 14.5Z" />),
};

function LayoutRow({ compact }: { compact: boolean }) {
  const { locale } = useI18n();
  const c = ConnectionTexts[locale];
  const layout = useConnectionPreferences((s) => s.layout);
  // Another page of this window may have changed it since the store was loaded.
  useEffect(() => ConnectionPreferences.load(), []);
  return (
    <SettingsRow label={c.layout} description={c.layoutHint} layout={compact ? "stacked" : "below"}>
      <SegmentedControl<ConnectionLayout>
        value={layout}
        aria-label={c.layout}
        block={compact}
        options={[
          { value: "simple", label: c.simple },
          { value: "advanced", label: c.advanced },
        ]}
        onValueChange={(next) => ConnectionPreferences.setLayout(next === "advanced" ? "advanced" : "simple")}
      />
    </SettingsRow>
  );
}

function ThemeRow({ compact }: { compact: boolean }) {
  const { locale } = useI18n();
  const t = SettingsTexts[locale];
  const { setTheme } = useTheme();
  // Nothing theme-specific is pre-rendered: "system" until the first client render.
  const { theme } = usePageTheme();
  return (
    <SettingsRow label={t.theme} layout={compact ? "stacked" : "below"}>
      <SegmentedControl<ThemeChoice>
        value={theme ?? "system"}
        className="settings-theme"
        aria-label={t.theme}
        block={compact}
        options={(["system", "light", "dark"] as const).map((choice) => ({ value: choice, label: t[choice], icon: themeIcons[choice] }))}
        onValueChange={setTheme}
      />
    </SettingsRow>
  );
}

function localeLabel(tag: Locale) {
  return (
    <>
      {localeNames[tag]}
      <span className="settings-locale-tag">{tag}</span>
    </>
  );
}

function LanguageRow({ compact }: { compact: boolean }) {
  const { locale, setLocale } = useI18n();
  const t = SettingsTexts[locale];
  const id = useId();
  const choose = (next: string) => {
    if (isLocale(next)) setLocale(next);
  };
  if (compact) {
    return (
      <SettingsRow label={<span id={id}>{t.language}</span>} layout="stacked">
        <RadioList<Locale>
          columns={3}
          className="settings-languages"
          aria-labelledby={id}
          value={locale}
          onValueChange={choose}
          options={supportedLocales.map((tag) => ({ value: tag, label: localeNames[tag], description: tag }))}
        />
      </SettingsRow>
    );
  }
  return (
    <SettingsRow label={t.language} layout="below" htmlFor={id}>
      <Select id={id} className="settings-locale-select" value={locale} onValueChange={choose} options={supportedLocales.map((tag) => ({ value: tag, label: localeLabel(tag) }))} />
    </SettingsRow>
  );
}

function AboutRow({ label, value, hint }: { label: string; value: string; hint?: string }) {
  return (
    <SettingsRow label={label} description={hint} layout="trailing">
      <span className="settings-about-value">{value}</span>
    </SettingsRow>
  );
}

/**
 * The settings page's content, inside the dashboard shell. It owns no data:
 * each row reads and writes the store or back-end command that owns its
 * setting. Rows that need the desktop shell appear once the page has mounted
 * and found the native bridge.
 */
export function DashboardSettings() {
  const { locale } = useI18n();
  const t = SettingsTexts[locale];
  const bridge = useBridgePresent();
  const platform = usePlatform();
  const compact = useCompactSettings();
  const lifecycle = platform === "macos" ? "macOS" : platform === "android" ? "Android" : "—";

  return (
    <main className="settings-page" data-testid="settings-page" data-compact={compact || undefined}>
      <header className="settings-header">
        <PageIllustration kind="settings" size={64} />
        <div>
          <h1>{t.title}</h1>
          <p>{t.description}</p>
        </div>
      </header>

      <SettingsSection title={t.appearance}>
        <LayoutRow compact={compact} />
        <ThemeRow compact={compact} />
        <LanguageRow compact={compact} />
        {bridge && platform === "windows" && <SpeedIslandSwitch />}
      </SettingsSection>

      <ApiProxySection />

      <SettingsSection title={t.network}>
        <SettingsRow label={t.mode} layout={compact || !bridge ? "stacked" : "below"}>
          {bridge ? <ModeSelector /> : <p className="settings-note">{t.desktop}</p>}
        </SettingsRow>
        {bridge && platform === "android" && <AboutRow label={t.tun} value="Android VPN" />}
      </SettingsSection>

      <SettingsSection title={"TUN / " + t.diagnostics} description={t.networkHint}>
        <CoreSettingsForm />
      </SettingsSection>

      <SettingsSection title={t.about}>
        <AboutRow label={t.version} value={APP_VERSION} />
        <AboutRow label={t.core} value={CORE_LINE} />
        <AboutRow label={t.lifecycle} value={lifecycle} hint={platform === "macos" ? t.lifecycleHint : undefined} />
      </SettingsSection>
    </main>
  );
}
