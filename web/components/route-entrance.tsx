"use client";

import Link from "next/link";
import { EntranceTexts } from "@/lib/i18n/entrance-texts";
import { useI18n } from "@/lib/i18n/locale-provider";
import { routes, routeTitle, type RouteId } from "@/lib/routes";
import { useBrand } from "@/lib/theme/theme-config-provider";
import { LocaleMenu } from "./locale-menu";

/**
 * The entrance of a page whose content arrives in a later build: the page's
 * title in the user's language and a plain note that it is not available yet,
 * with links to the other pages.
 */
export function RouteEntrance({ route }: { route: RouteId }) {
  const { locale, messages } = useI18n();
  const brand = useBrand();
  const texts = EntranceTexts[locale];
  return (
    <main className="entrance">
      <header className="entrance-header">
        <Link href="/" className="brand-link" aria-label={brand.name + " home"}>
          <img src="/logo.svg" alt="" width={28} height={28} />
          <span>{brand.name}</span>
        </Link>
        <LocaleMenu />
      </header>
      <section className="entrance-body">
        <h1 data-testid="page-title">{routeTitle(route, messages, locale)}</h1>
        <p data-testid="page-pending">{texts.pending}</p>
      </section>
      <nav className="entrance-nav" aria-label={texts.pages}>
        {(Object.keys(routes) as RouteId[])
          .filter((id) => id !== route)
          .map((id) => (
            <Link key={id} href={routes[id]}>
              {routeTitle(id, messages, locale)}
            </Link>
          ))}
      </nav>
    </main>
  );
}
