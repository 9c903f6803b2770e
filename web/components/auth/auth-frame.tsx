"use client";

import Link from "next/link";
import type { ReactNode } from "react";
import { toast } from "sonner";
import { LocaleMenu } from "@/components/locale-menu";
import { useIsDesktopWidth } from "@/components/use-desktop-width";
import { usePlatform } from "@/lib/native-bridge";
import { getSiteConfig, type SiteConfig } from "@/lib/panel/client";
import { useBrand } from "@/lib/theme/theme-config-provider";
import "./auth.css";

/** Whether the sign-in pages show their decorative half: not on narrow windows, never on Android. */
export function useShowsVisual(): boolean {
  const wide = useIsDesktopWidth();
  const platform = usePlatform();
  return wide && platform !== "android";
}

/** The brand's link to "/": the logo and name, or a wide logo alone. */
export function BrandHomeLink() {
  const brand = useBrand();
  const wide = brand.logoLayout === "wide" && brand.logoPath;
  return (
    <Link href="/" className="brand-link auth-brand" aria-label={brand.name + " home"}>
      {wide ? (
        <img src={brand.logoPath} alt="" className="auth-brand-wide" />
      ) : (
        <>
          <span className="auth-brand-mark">
            <img src={brand.logoPath || "/logo.svg"} alt="" width={28} height={28} />
          </span>
          <span>{brand.name}</span>
        </>
      )}
    </Link>
  );
}

/**
 * The sign-in pages' frame: the decorative half on the left of a wide window,
 * the brand link, the controls of the top right corner and the page's column.
 */
export function AuthFrame({ visual, corner, children }: { visual: ReactNode; corner?: ReactNode; children: ReactNode }) {
  const showsVisual = useShowsVisual();
  return (
    <main className="auth-page">
      {showsVisual && <aside className="auth-side">{visual}</aside>}
      <section className="auth-main">
        <header className="auth-top">
          <BrandHomeLink />
          <div className="auth-corner">
            {corner}
            <LocaleMenu />
          </div>
        </header>
        <div className="auth-column">{children}</div>
      </section>
    </main>
  );
}

/** Rows of placeholder bars while a form's settings load. */
export function FormSkeleton({ rows }: { rows: number }) {
  return (
    <div className="auth-skeleton" aria-busy="true" data-testid="form-skeleton">
      {Array.from({ length: rows }, (_, i) => (
        <div key={i} className="auth-skeleton-bar" />
      ))}
    </div>
  );
}

export function ErrorLine({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <p className="auth-error" role="alert" data-testid="auth-error">
      {text}
    </p>
  );
}

export function BackButton({ href, label }: { href: string; label: string }) {
  return (
    <Link href={href} className="auth-back">
      <svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
        <path d="M15 18l-6-6 6-6" />
      </svg>
      {label}
    </Link>
  );
}

let alreadySignedInShown = false;

/** A signed-out page opened with a stored session: the info toast (once per page life), then on to `target`. */
export function leaveSignedIn(text: string, target: string): void {
  if (!alreadySignedInShown) {
    alreadySignedInShown = true;
    toast.info(text);
  }
  window.location.replace(target);
}

/** Reads the site configuration; gives the stop that drops an answer arriving after the page left. */
export function loadSiteConfig(onLoaded: (site: SiteConfig | null) => void, onFailed: (error: unknown) => void): () => void {
  let left = false;
  getSiteConfig().then(
    ({ data }) => {
      if (!left) onLoaded(data ?? null);
    },
    (e) => {
      if (!left) onFailed(e);
    },
  );
  return () => {
    left = true;
  };
}
