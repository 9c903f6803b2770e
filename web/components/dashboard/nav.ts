import type { ComponentType } from "react";
import type { AppTextsShape } from "@/lib/i18n/app-texts";
import { ConnectionTexts } from "@/lib/i18n/connection-texts";
import { EntranceTexts } from "@/lib/i18n/entrance-texts";
import type { Locale } from "@/lib/i18n/locales";
import { ActivityIcon, CableIcon, CrownIcon, EllipsisIcon, GaugeIcon, GearIcon, HeadsetIcon, MapPinIcon, UserIcon } from "./icons";

export interface NavEntry {
  path: string;
  label: string;
  icon: ComponentType;
}

/** The side navigation's entries, in order; "Usage" only with the brand's usage details. */
export function sideEntries(app: AppTextsShape, locale: Locale, showUsage: boolean): NavEntry[] {
  const menu = app.dashboard.menu;
  const entries: (NavEntry | null)[] = [
    { path: "/dashboard/", label: menu.nodes, icon: CableIcon },
    { path: "/dashboard/nodes/", label: app.dashboard.connect.selectNode, icon: MapPinIcon },
    { path: "/dashboard/connections/", label: ConnectionTexts[locale].connections, icon: ActivityIcon },
    { path: "/dashboard/plan/", label: menu.plans, icon: CrownIcon },
    showUsage ? { path: "/dashboard/usage/", label: menu.usage, icon: GaugeIcon } : null,
    { path: "/dashboard/tickets/", label: menu.tickets, icon: HeadsetIcon },
    { path: "/dashboard/profile/", label: menu.profile, icon: UserIcon as ComponentType },
    { path: "/dashboard/settings/", label: EntranceTexts[locale].settings, icon: GearIcon },
  ];
  return entries.filter((e): e is NavEntry => e !== null);
}

/** The path with exactly one trailing "/". */
export const withSlash = (path: string) => path.replace(/\/+$/, "") + "/";

/** Whether a side entry is the current one: its path is the page's, or, for "Profile", the page is an order's. */
export function isCurrentSideEntry(entry: NavEntry, pathname: string): boolean {
  const path = withSlash(pathname);
  if (entry.path === path) return true;
  return entry.path === "/dashboard/profile/" && path.startsWith("/dashboard/order/");
}

export function bottomEntries(app: AppTextsShape): NavEntry[] {
  const menu = app.dashboard.menu;
  return [
    { path: "/dashboard/", label: menu.nodes, icon: CableIcon },
    { path: "/dashboard/nodes/", label: app.dashboard.connect.selectNode, icon: MapPinIcon },
    { path: "/dashboard/plan/", label: menu.plans, icon: CrownIcon },
    { path: "/dashboard/profile/", label: menu.profile, icon: UserIcon as ComponentType },
    { path: "/dashboard/more/", label: menu.more, icon: EllipsisIcon },
  ];
}

/** Which of the five bottom entries is current for a path (0..4). */
export function currentBottomIndex(pathname: string): number {
  const path = pathname.replace(/\/+$/, "");
  if (path === "/dashboard") return 0;
  if (path.startsWith("/dashboard/nodes")) return 1;
  if (path === "/dashboard/plan") return 2;
  if (/^\/dashboard\/(profile|order|orders)(\/|$)/.test(path)) return 3;
  return 4;
}
