"use client";

import Link from "next/link";
import { usePathname, useRouter } from "next/navigation";
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { Menu, MenuItem, MenuRadioGroup, MenuRadioItem, MenuSeparator } from "@/components/kit";
import { cx } from "@/components/kit/cx";
import { NoticeCenter } from "@/components/notices/notice-center";
import { useIsDesktopWidth } from "@/components/use-desktop-width";
import { orderHistoryHref } from "@/lib/commerce/products";
import { ErrorTextMapper } from "@/lib/error-text-mapper";
import { useI18n } from "@/lib/i18n/locale-provider";
import { isLocale, supportedLocales } from "@/lib/i18n/locales";
import { StoreTexts } from "@/lib/i18n/store-texts";
import { usePlatform } from "@/lib/native-bridge";
import { hasUnread, NoticeStore, useNotices } from "@/lib/notices";
import { SessionStore, useSessionWatch } from "@/lib/panel/session";
import { useReducedMotionPreference } from "@/lib/theme/reduced-motion";
import { useOptionalThemeConfig } from "@/lib/theme/theme-config-provider";
import { KeyIcon, LanguagesIcon, LogOutIcon, PackageIcon, ReceiptIcon, ShoppingBagIcon, UserIcon } from "./icons";
import { bottomEntries, currentBottomIndex, isCurrentSideEntry, sideEntries, withSlash } from "./nav";
import { ReminderCarousel, ReminderStack } from "./reminders";
import { useAccountReminders } from "./use-account-reminders";
import "./dashboard.css";

function LanguageMenu() {
  const { locale, setLocale, messages } = useI18n();
  return (
    <Menu
      label={messages.common.localeLabel}
      trigger={
        <button type="button" className="round-button" aria-label={messages.common.localeLabel} title={messages.common.localeLabel}>
          <LanguagesIcon />
        </button>
      }
    >
      <MenuRadioGroup value={locale} onValueChange={(value) => isLocale(value) && setLocale(value)}>
        {supportedLocales.map((tag) => (
          <MenuRadioItem key={tag} value={tag} lang={tag}>
            {messages.common.locales[tag]}
          </MenuRadioItem>
        ))}
      </MenuRadioGroup>
    </Menu>
  );
}

function AccountMenu({ showUsage }: { showUsage: boolean }) {
  const { locale, messages } = useI18n();
  const router = useRouter();
  const a = messages.dashboard.actions;
  const logout = async () => {
    try {
      await SessionStore.logout();
      router.replace("/login/");
    } catch (error) {
      toast.error(ErrorTextMapper(error, locale));
    }
  };
  return (
    <Menu
      trigger={
        <button type="button" className="round-button" aria-label={a.accountMenu} title={a.accountMenu}>
          <UserIcon size={18} />
        </button>
      }
    >
      <div className="account-menu-head">
        <strong>{a.myAccount}</strong>
        <span>{a.signedIn}</span>
      </div>
      <MenuSeparator />
      {showUsage && (
        <MenuItem icon={<PackageIcon />} onSelect={() => router.push("/dashboard/usage/")}>
          {a.usageDetails}
        </MenuItem>
      )}
      <MenuItem icon={<ReceiptIcon />} onSelect={() => router.push("/dashboard/profile/")}>
        {a.myOrders}
      </MenuItem>
      <MenuItem icon={<KeyIcon />} onSelect={() => router.push("/dashboard/profile/?tab=security")}>
        {a.changePassword}
      </MenuItem>
      <MenuSeparator />
      <MenuItem tone="danger" icon={<LogOutIcon />} onSelect={() => void logout()}>
        {a.logout}
      </MenuItem>
    </Menu>
  );
}

function SideBar({ pathname, showUsage }: { pathname: string; showUsage: boolean }) {
  const { locale, messages } = useI18n();
  const [open, setOpen] = useState(false);
  return (
    <aside
      className={cx("dash-side", open && "dash-side--open")}
      data-testid="side-bar"
      onPointerEnter={() => setOpen(true)}
      onPointerLeave={() => setOpen(false)}
    >
      <Link href="/dashboard/" className="dash-side-home" aria-label="Quorvel Apps">
        <img src="/logo.svg" alt="" width={28} height={28} />
        <span className="dash-side-label">Quorvel Apps</span>
      </Link>
      <nav className="dash-side-nav" aria-label={messages.dashboard.menu.menu}>
        {sideEntries(messages, locale, showUsage).map((entry) => {
          const current = isCurrentSideEntry(entry, pathname);
          return (
            <Link key={entry.path} href={entry.path} className="dash-side-entry" aria-current={current ? "page" : undefined} title={entry.label}>
              <span className="dash-side-icon">
                <entry.icon />
              </span>
              <span className="dash-side-label">{entry.label}</span>
            </Link>
          );
        })}
      </nav>
    </aside>
  );
}

function BottomNav({ pathname }: { pathname: string }) {
  const { messages } = useI18n();
  const unread = useNotices(hasUnread);
  const entries = bottomEntries(messages);
  const current = currentBottomIndex(pathname);
  const { authenticated } = useSessionWatch();
  useEffect(() => {
    if (authenticated) void NoticeStore.load();
  }, [authenticated]);
  return (
    <nav className="dash-bottom" aria-label={messages.dashboard.menu.menu} data-testid="bottom-nav">
      <span
        className="dash-bottom-highlight"
        aria-hidden="true"
        style={{ clipPath: `inset(0 ${100 - ((current + 1) * 100) / entries.length}% 0 ${(current * 100) / entries.length}% round 14px)` }}
      />
      {entries.map((entry, i) => (
        <Link key={entry.path} href={entry.path} className="dash-bottom-entry" aria-current={i === current ? "page" : undefined}>
          <span className="dash-bottom-icon">
            <entry.icon />
            {i === 4 && unread && <span className="dash-bottom-dot" data-testid="more-dot" aria-hidden="true" />}
          </span>
          <span className="dash-bottom-label">{entry.label}</span>
        </Link>
      ))}
    </nav>
  );
}

const FADE_MS = 120;

/**
 * The frame around every dashboard page: side bar or bottom navigation, the
 * header, the route fade and the account reminders.
 */
export function DashboardShell({ children }: { children: ReactNode }) {
  const rawPath = usePathname() ?? "/dashboard/";
  const pathname = withSlash(rawPath);
  const platform = usePlatform();
  const desktopWidth = useIsDesktopWidth();
  const wide = desktopWidth && platform !== "android";
  const reduced = useReducedMotionPreference();
  const theme = useOptionalThemeConfig();
  const showUsage = theme?.showUsageDetails ?? false;
  const { locale, messages } = useI18n();
  const { reminders, loadedIds, dismiss } = useAccountReminders(pathname);
  const scroller = useRef<HTMLDivElement>(null);

  // The old page fades out, then the new one shows from the top.
  const [shown, setShown] = useState<{ path: string; node: ReactNode }>({ path: pathname, node: children });
  const [fading, setFading] = useState(false);
  const isHome = pathname === "/dashboard/";
  const instant = reduced || (!wide && isHome);
  useLayoutEffect(() => {
    if (shown.path === pathname) {
      if (shown.node !== children) setShown({ path: pathname, node: children });
      return;
    }
    if (instant) {
      setShown({ path: pathname, node: children });
      scroller.current?.scrollTo({ top: 0 });
      return;
    }
    setFading(true);
    const timer = window.setTimeout(() => {
      setFading(false);
      setShown({ path: pathname, node: children });
      scroller.current?.scrollTo({ top: 0 });
    }, FADE_MS);
    return () => window.clearTimeout(timer);
  }, [pathname, children]);

  return (
    <div className={cx("dash", wide ? "dash--wide" : "dash--narrow")} data-layout={wide ? "wide" : "narrow"}>
      {wide && <SideBar pathname={pathname} showUsage={showUsage} />}
      <div className="dash-main">
        {wide && (
          <header className="dash-header">
            {pathname.startsWith("/dashboard/store/") && (
              <Link href={orderHistoryHref} className="round-button" aria-label={StoreTexts[locale].orderHistory} title={StoreTexts[locale].orderHistory} data-testid="header-order-history">
                <ShoppingBagIcon />
              </Link>
            )}
            <LanguageMenu />
            <NoticeCenter />
            <AccountMenu showUsage={showUsage} />
          </header>
        )}
        {!wide && <ReminderCarousel reminders={reminders} onDismiss={dismiss} />}
        <div className="dash-scroll" ref={scroller}>
          <div className={cx("dash-page", fading && "dash-page--leaving")} data-page={shown.path}>
            {shown.node}
          </div>
          {shown.path !== "/dashboard/" && <div className="dash-bottom-spacer" aria-hidden="true" />}
        </div>
      </div>
      {!wide && <BottomNav pathname={pathname} />}
      {wide && <ReminderStack reminders={reminders} loadedIds={loadedIds} onDismiss={dismiss} />}
    </div>
  );
}
