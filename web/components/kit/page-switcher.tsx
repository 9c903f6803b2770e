"use client";

import { ConnectionTexts } from "@/lib/i18n/connection-texts";
import { useI18n } from "@/lib/i18n/locale-provider";
import { fillText } from "@/lib/i18n/locales";
import { cx } from "./cx";
import "./kit.css";

export type PageItem = number | "ellipsis";

/**
 * The page buttons of the wide switcher: every page up to seven pages;
 * otherwise the first, the current one with its neighbours, the last, and an
 * ellipsis where pages are left out ("1 … 4 5 6 … 9").
 */
export function pageItems(page: number, last: number): PageItem[] {
  if (last <= 7) return Array.from({ length: last }, (_, i) => i + 1);
  const items: PageItem[] = [1];
  if (page > 3) items.push("ellipsis");
  for (let p = Math.max(2, page - 1); p <= Math.min(last - 1, page + 1); p++) items.push(p);
  if (page + 1 < last - 1) items.push("ellipsis");
  items.push(last);
  return items;
}

/** The first and last item number shown on a page (start is 0 for an empty list). */
export function pageSpan(page: number, size: number, total: number): { start: number; end: number } {
  return { start: total === 0 ? 0 : (page - 1) * size + 1, end: Math.min(page * size, total) };
}

export interface PageSwitcherTexts {
  /** "Total {total}, showing {start}–{end}" */
  pagination: string;
  previousPage: string;
  nextPage: string;
}

export interface PageSwitcherProps {
  page: number;
  lastPage: number;
  total: number;
  pageSize: number;
  onPageChange: (page: number) => void;
  /** Forces the narrow ("page / last") or the wide form; by default the window's width decides. */
  compact?: boolean;
  /** The texts of the page's own catalogue; the connection texts by default. */
  texts?: PageSwitcherTexts;
  className?: string;
}

const Arrow = ({ back }: { back?: boolean }) => (
  <svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
    <path d={back ? "m15 18-6-6 6-6" : "m9 18 6-6-6-6"} />
  </svg>
);

/** The page switcher of list pages; nothing when there is only one page. */
export function PageSwitcher({ page, lastPage, total, pageSize, onPageChange, compact, texts, className }: PageSwitcherProps) {
  const { locale } = useI18n();
  const t = texts ?? ConnectionTexts[locale];
  if (lastPage <= 1) return null;
  const { start, end } = pageSpan(page, pageSize, total);
  const go = (p: number) => {
    if (p >= 1 && p <= lastPage && p !== page) onPageChange(p);
  };
  const form = compact === undefined ? "auto" : compact ? "narrow" : "wide";
  return (
    <nav className={cx("kit-pager", `kit-pager--${form}`, className)} aria-label={fillText(t.pagination, { total, start, end })}>
      <p className="kit-pager-summary">{fillText(t.pagination, { total, start, end })}</p>
      <div className="kit-pager-controls">
        <button type="button" className="kit-pager-button" aria-label={t.previousPage} disabled={page <= 1} onClick={() => go(page - 1)}>
          <Arrow back />
        </button>
        <span className="kit-pager-narrow" data-testid="pager-narrow">
          {page} / {lastPage}
        </span>
        <span className="kit-pager-pages">
          {pageItems(page, lastPage).map((item, i) =>
            item === "ellipsis" ? (
              <span key={"e" + i} className="kit-pager-ellipsis" aria-hidden="true">
                …
              </span>
            ) : (
              <button
                key={item}
                type="button"
                className="kit-pager-button kit-pager-page"
                aria-current={item === page ? "page" : undefined}
                onClick={() => go(item)}
              >
                {item}
              </button>
            ),
          )}
        </span>
        <button type="button" className="kit-pager-button" aria-label={t.nextPage} disabled={page >= lastPage} onClick={() => go(page + 1)}>
          <Arrow />
        </button>
      </div>
    </nav>
  );
}
