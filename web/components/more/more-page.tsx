"use client";

import { useRouter } from "next/navigation";
import { useRef, useState } from "react";
import { toast } from "sonner";
import { CheckinCard } from "@/components/checkins/checkin-card";
import { PillButton, ShortcutCard, type IllustrationKind } from "@/components/kit";
import { NoticeCenter } from "@/components/notices/notice-center";
import { StoreShortcutCard } from "@/components/store/store-shortcuts";
import { useIsDesktopWidth } from "@/components/use-desktop-width";
import { ErrorTextMapper } from "@/lib/error-text-mapper";
import type { AppTextsShape } from "@/lib/i18n/app-texts";
import { useI18n } from "@/lib/i18n/locale-provider";
import type { Locale } from "@/lib/i18n/locales";
import { SessionStore } from "@/lib/panel/session";
import { routes, routeTitle } from "@/lib/routes";
import { useOptionalThemeConfig } from "@/lib/theme/theme-config-provider";
import "./more.css";

export interface MoreShortcut {
  href: string;
  label: string;
  art: IllustrationKind;
}

/** The shortcut cards in their order; usage only when the deployment shows usage details. */
export function moreShortcuts(messages: AppTextsShape, locale: Locale, showUsage: boolean): MoreShortcut[] {
  const all: (MoreShortcut & { shown: boolean })[] = [
    { href: routes.connections, label: routeTitle("connections", messages, locale), art: "connections", shown: true },
    { href: routes.usage, label: messages.dashboard.menu.usage, art: "usage", shown: showUsage },
    { href: routes.tickets, label: messages.dashboard.menu.tickets, art: "tickets", shown: true },
    { href: routes.settings, label: routeTitle("settings", messages, locale), art: "settings", shown: true },
  ];
  return all.filter((s) => s.shown).map(({ shown: _shown, ...s }) => s);
}

export function MorePage() {
  const { locale, messages } = useI18n();
  const router = useRouter();
  const wide = useIsDesktopWidth();
  const theme = useOptionalThemeConfig();
  const shortcuts = moreShortcuts(messages, locale, theme?.showUsageDetails ?? false);
  const [leaving, setLeaving] = useState(false);
  const running = useRef(false);

  const logout = async () => {
    // A second press while the first is under way signs out nothing more.
    if (running.current) return;
    running.current = true;
    setLeaving(true);
    try {
      await SessionStore.logout();
      router.replace("/login/");
    } catch (error) {
      toast.error(ErrorTextMapper(error, locale));
      running.current = false;
      setLeaving(false);
    }
  };

  return (
    <main className="more-page" data-testid="more-page">
      <header className="more-header">
        <h1>{messages.dashboard.more.title}</h1>
        <p>{messages.dashboard.more.description}</p>
      </header>
      <NoticeCenter presentation="panel" />
      <div className="more-grid" data-testid="more-grid">
        <CheckinCard showHistoryWhenHidden />
        <StoreShortcutCard />
        {shortcuts.map((s) => (
          <ShortcutCard key={s.href} href={s.href} label={s.label} art={s.art} />
        ))}
      </div>
      {!wide && (
        <PillButton variant="secondary" className="more-logout" data-testid="more-logout" busy={leaving} onClick={logout}>
          {messages.dashboard.actions.logout}
        </PillButton>
      )}
    </main>
  );
}
