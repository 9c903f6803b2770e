"use client";

import Link from "next/link";
import { useEffect, useState, type ReactNode } from "react";
import { ShortcutCard } from "@/components/kit";
import { storeHref, storeShortcuts } from "@/lib/commerce/products";
import { useI18n } from "@/lib/i18n/locale-provider";
import { StoreTexts } from "@/lib/i18n/store-texts";
import { useCatalogue } from "./use-catalogue";
import "./store.css";

/** How long the plans toolbar waits for the catalogue before it shows itself without it. */
export const TOOLBAR_WAIT_MS = 400;

/**
 * The plans page's toolbar: a placeholder while the catalogue neither arrived
 * nor failed (for at most 400 ms), then the store shortcuts beside the
 * page's own controls.
 */
export function PlansStoreToolbar({ children }: { children: ReactNode }) {
  const { locale } = useI18n();
  const s = StoreTexts[locale];
  const { catalogue, error } = useCatalogue();
  const [waited, setWaited] = useState(false);
  useEffect(() => {
    const timer = window.setTimeout(() => setWaited(true), TOOLBAR_WAIT_MS);
    return () => window.clearTimeout(timer);
  }, []);
  if (!catalogue && !error && !waited) return <div className="store-toolbar-placeholder" data-testid="plans-toolbar-placeholder" aria-hidden="true" />;
  const links = catalogue && !error ? storeShortcuts(catalogue.products) : { store: false, blindBoxes: false };
  return (
    <>
      {(links.store || links.blindBoxes) && (
        <nav className="store-shortcuts" data-testid="plans-store-slot">
          {links.store && (
            <Link href={storeHref()} className="store-shortcut" data-testid="plans-store-link">
              {s.title}
            </Link>
          )}
          {links.blindBoxes && (
            <Link href={storeHref("blind_box")} className="store-shortcut" data-testid="plans-blind-box-link">
              {s.blindBoxes}
            </Link>
          )}
        </nav>
      )}
      {children}
    </>
  );
}

/** The more page's store card: only once the catalogue loaded without error and holds a product. */
export function StoreShortcutCard() {
  const { locale } = useI18n();
  const { catalogue, error } = useCatalogue();
  if (error || !catalogue || catalogue.products.length === 0) return null;
  return <ShortcutCard href={storeHref()} label={StoreTexts[locale].title} art="store" className="store-shortcut-card" />;
}
