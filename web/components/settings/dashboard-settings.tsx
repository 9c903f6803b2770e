"use client";

import { useEffect, useState } from "react";
import { PageIllustration, SettingsSection } from "@/components/kit";
import { useI18n } from "@/lib/i18n/locale-provider";
import { SettingsTexts } from "@/lib/i18n/settings-texts";
import { inDesktopShell } from "@/lib/native-bridge";
import { ApiProxySection } from "./api-proxy-panel";
import { CoreSettingsForm } from "./core-settings-form";
import "./settings.css";

/** Whether the native bridge is present: false until the page has mounted. */
function useBridgePresent(): boolean {
  const [present, setPresent] = useState(false);
  useEffect(() => setPresent(inDesktopShell()), []);
  return present;
}

/** The settings page's content, inside the dashboard shell. */
export function DashboardSettings() {
  const { locale } = useI18n();
  const t = SettingsTexts[locale];
  useBridgePresent();
  return (
    <div className="settings-page">
      <header className="settings-header">
        <PageIllustration kind="settings" size={64} />
        <div>
          <h1>{t.title}</h1>
          <p>{t.description}</p>
        </div>
      </header>
      <ApiProxySection />
      <SettingsSection title={"TUN / " + t.diagnostics} description={t.networkHint}>
        <CoreSettingsForm />
      </SettingsSection>
    </div>
  );
}
