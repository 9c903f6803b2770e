"use client";

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { Badge, PageIllustration, PageSwitcher, PillButton, type BadgeTone } from "@/components/kit";
import {
  calendarKeyTarget,
  checkinTexts,
  FIRST_DAY,
  filterClaims,
  formatMib,
  HISTORY_PAGE_SIZE,
  monthFigures,
  monthGrid,
  monthOf,
  noonUtc,
  rowAmounts,
  shiftMonth,
  type CheckinClaim,
  type CheckinMonth,
  type CheckinPageTexts,
} from "@/lib/commerce/checkins";
import { NO_AMOUNT } from "@/lib/commerce/money";
import { CommerceCodes, isCommerceAvailable, listCheckins } from "@/lib/commerce/client";
import { useI18n } from "@/lib/i18n/locale-provider";
import { useSessionWatch } from "@/lib/panel/session";
import "./checkins.css";

type Texts = CheckinPageTexts;

const statusPill: Record<string, [keyof Texts, BadgeTone]> = {
  recorded: ["checkinRecorded", "success"],
  pending: ["processing", "info"],
  granted: ["checkinGranted", "success"],
  needs_review: ["checkinNeedsReview", "warning"],
};

function zoned(iso: string, timeZone: string, locale: string): string {
  const ms = Date.parse(iso);
  if (Number.isNaN(ms)) return "";
  try {
    return new Intl.DateTimeFormat(locale, { timeStyle: "short", timeZone }).format(ms);
  } catch {
    return new Intl.DateTimeFormat(locale, { timeStyle: "short", timeZone: "UTC" }).format(ms);
  }
}

const SourceArt = ({ app }: { app: boolean }) => (
  <svg className="ck-source-art" viewBox="0 0 24 24" width="22" height="22" fill="none" stroke="currentColor" strokeWidth="1.8" aria-hidden="true">
    {app ? (
      <>
        <rect x="3" y="4" width="18" height="13" rx="2" />
        <path d="M8 21h8M12 17v4" />
      </>
    ) : (
      <>
        <circle cx="12" cy="12" r="9" />
        <path d="M3 12h18M12 3c2.5 2.7 3.8 5.7 3.8 9s-1.3 6.3-3.8 9c-2.5-2.7-3.8-5.7-3.8-9S9.5 5.7 12 3z" />
      </>
    )}
  </svg>
);

/** The check-in history: the month's figures, its calendar and its check-ins, on the service's dates. */
export function CheckinHistoryPage() {
  const { locale } = useI18n();
  const t = checkinTexts(locale);
  const session = useSessionWatch();
  // null: the service's current month, until a reply names it.
  const [month, setMonth] = useState<string | null>(null);
  const [data, setData] = useState<CheckinMonth | null>(null);
  const [available, setAvailable] = useState<boolean | null>(null);
  const [failed, setFailed] = useState(false);
  const [reload, setReload] = useState(0);
  const [chosen, setChosen] = useState<string | null>(null);
  const [page, setPage] = useState(1);
  const [focusDay, setFocusDay] = useState<string | null>(null);
  const [businessDay, setBusinessDay] = useState<string | null>(null);
  const [timezone, setTimezone] = useState<string | null>(null);
  const grid = useRef<HTMLDivElement>(null);
  const moveFocus = useRef(false);

  useEffect(() => {
    const controller = new AbortController();
    setFailed(false);
    (async () => {
      const offered = await isCommerceAvailable();
      if (controller.signal.aborted) return;
      setAvailable(offered);
      if (!offered) return;
      const reply = await listCheckins<CheckinMonth>(month, controller.signal);
      if (controller.signal.aborted) return;
      setData({ ...reply, claims: Array.isArray(reply.claims) ? reply.claims : [] });
      setBusinessDay(reply.business_day);
      setTimezone(reply.timezone);
      if (month === null) setMonth(reply.month);
    })().catch((error: unknown) => {
      if (controller.signal.aborted || (error instanceof Error && error.name === "AbortError")) return;
      if (error instanceof Error && error.message === CommerceCodes.unavailable) setAvailable(false);
      else setFailed(true);
    });
    return () => controller.abort();
  }, [month, reload, session.revision]);

  const shownMonth = month ?? data?.month ?? null;
  const loaded = data !== null && shownMonth !== null && data.month === shownMonth;
  const claims = loaded ? [...data.claims].sort((a, b) => b.business_day.localeCompare(a.business_day) || b.claimed_at.localeCompare(a.claimed_at)) : [];
  const checkedDays = new Set(claims.map((c) => c.business_day));
  const figures = loaded ? monthFigures(shownMonth, claims) : null;
  const lastDay = businessDay ?? FIRST_DAY;
  const currentFocus = focusDay && shownMonth && monthOf(focusDay) === shownMonth ? focusDay : defaultFocus(shownMonth, chosen, lastDay);

  useLayoutEffect(() => {
    if (!moveFocus.current) return;
    moveFocus.current = false;
    grid.current?.querySelector<HTMLButtonElement>(`button[data-day="${currentFocus}"]`)?.focus();
  });

  const goMonth = useCallback((next: string | null, focus: string | null = null) => {
    if (!next) return;
    setMonth(next);
    setChosen(null);
    setPage(1);
    setFocusDay(focus);
  }, []);

  const choose = (day: string) => {
    if (day > lastDay || day < FIRST_DAY) return;
    setFocusDay(day);
    if (shownMonth && monthOf(day) !== shownMonth) {
      setMonth(monthOf(day));
      setChosen(day);
      setPage(1);
      return;
    }
    setChosen((c) => (c === day ? null : day));
    setPage(1);
  };

  const onGridKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!currentFocus) return;
    const target = calendarKeyTarget(currentFocus, event.key, event.shiftKey, lastDay);
    if (target === null) return;
    event.preventDefault();
    moveFocus.current = true;
    if (shownMonth && monthOf(target) !== shownMonth) goMonth(monthOf(target), target);
    else setFocusDay(target);
  };

  const longDate = new Intl.DateTimeFormat(locale, { dateStyle: "long", timeZone: "UTC" });
  const fullDate = new Intl.DateTimeFormat(locale, { dateStyle: "full", timeZone: "UTC" });
  const monthTitle = new Intl.DateTimeFormat(locale, { year: "numeric", month: "long", timeZone: "UTC" });
  const weekdayName = new Intl.DateTimeFormat(locale, { weekday: "short", timeZone: "UTC" });
  const number = new Intl.NumberFormat(locale);

  const header = (
    <header className="ck-page-head">
      <PageIllustration kind="checkin-history" size={64} />
      <div>
        <h1>{t.checkinHistory}</h1>
        {timezone && <p data-testid="checkins-timezone">{timezone}</p>}
      </div>
    </header>
  );

  if (available === false) {
    return (
      <main className="ck-page" data-testid="checkins-page">
        {header}
        <Empty t={t} />
      </main>
    );
  }

  const filtered = filterClaims(claims, chosen);
  const lastPage = Math.max(1, Math.ceil(filtered.length / HISTORY_PAGE_SIZE));
  const shownPage = Math.min(page, lastPage);
  const rows = filtered.slice((shownPage - 1) * HISTORY_PAGE_SIZE, shownPage * HISTORY_PAGE_SIZE);
  const previous = shownMonth ? shiftMonth(shownMonth, -1) : null;
  const following = shownMonth ? shiftMonth(shownMonth, 1) : null;
  const nextDisabled = !following || !businessDay || following > monthOf(businessDay);

  return (
    <main className="ck-page" data-testid="checkins-page">
      {header}
      {failed && (
        <div className="ck-panel ck-panel--error" role="alert" data-testid="checkins-failed">
          <p>{t.checkinUnavailable}</p>
          <PillButton variant="secondary" size="sm" onClick={() => setReload((n) => n + 1)}>
            {t.retry}
          </PillButton>
        </div>
      )}

      <dl className="ck-figures" data-testid="checkins-figures">
        <div data-figure="count">
          <dt>{t.monthCount}</dt>
          <dd>{figures ? number.format(figures.count) : NO_AMOUNT}</dd>
        </div>
        <div data-figure="streak">
          <dt>{t.currentStreak}</dt>
          <dd>{figures && data ? number.format(data.streak ?? 0) : NO_AMOUNT}</dd>
        </div>
        <div data-figure="delivered">
          <dt>{t.monthGranted}</dt>
          <dd>{figures ? formatMib(figures.delivered, locale) : NO_AMOUNT}</dd>
        </div>
      </dl>

      <div className="ck-history">
        {shownMonth && businessDay && (
          <section className="ck-calendar" data-testid="checkins-calendar">
            <div className="ck-calendar-head">
              <button type="button" className="ck-month-button" aria-label={t.previousMonth} title={t.previousMonth} disabled={!previous} onClick={() => goMonth(previous)}>
                ‹
              </button>
              <h2 aria-live="polite" data-testid="checkins-month">
                {monthTitle.format(noonUtc(shownMonth + "-01"))}
              </h2>
              <button type="button" className="ck-month-button" aria-label={t.nextMonth} title={t.nextMonth} disabled={nextDisabled} onClick={() => goMonth(following)}>
                ›
              </button>
            </div>
            <div className="ck-grid" role="grid" aria-label={t.calendar} ref={grid} onKeyDown={onGridKey}>
              <div className="ck-grid-row" role="row">
                {monthGrid(shownMonth)
                  .slice(0, 7)
                  .map((d) => (
                    <span key={d} role="columnheader" className="ck-grid-weekday">
                      {weekdayName.format(noonUtc(d))}
                    </span>
                  ))}
              </div>
              {Array.from({ length: 6 }, (_, week) => (
                <div className="ck-grid-row" role="row" key={week}>
                  {monthGrid(shownMonth)
                    .slice(week * 7, week * 7 + 7)
                    .map((d) => {
                      const disabled = d > lastDay || d < FIRST_DAY;
                      const checked = checkedDays.has(d);
                      const outside = monthOf(d) !== shownMonth;
                      return (
                        <span role="gridcell" key={d} aria-selected={chosen === d}>
                          <button
                            type="button"
                            className={["ck-cell", outside && "ck-cell--outside", checked && "ck-cell--checked", chosen === d && "ck-cell--chosen", d === businessDay && "ck-cell--today"]
                              .filter(Boolean)
                              .join(" ")}
                            data-day={d}
                            data-checked={checked || undefined}
                            tabIndex={d === currentFocus ? 0 : -1}
                            disabled={disabled}
                            aria-current={d === businessDay ? "date" : undefined}
                            aria-pressed={chosen === d}
                            aria-label={fullDate.format(noonUtc(d)) + (checked ? " · " + t.checkinRecorded : "")}
                            onClick={() => choose(d)}
                            onFocus={() => setFocusDay(d)}
                          >
                            {Number(d.slice(8, 10))}
                          </button>
                        </span>
                      );
                    })}
                </div>
              ))}
            </div>
          </section>
        )}

        <section className="ck-list" data-testid="checkins-list">
          <div className="ck-list-head">
            <h2 data-testid="checkins-list-title">{chosen ? longDate.format(noonUtc(chosen)) : t.allDates}</h2>
            {chosen && (
              <PillButton variant="ghost" size="sm" onClick={() => setChosen(null)} data-testid="checkins-all">
                {t.allDates}
              </PillButton>
            )}
          </div>
          {!loaded && !failed ? (
            <p className="ck-note" aria-busy="true">
              {t.loading}
            </p>
          ) : loaded && rows.length === 0 ? (
            <Empty t={t} />
          ) : (
            <ul className="ck-rows">
              {rows.map((c) => (
                <Row key={c.id} claim={c} t={t} locale={locale} filtered={chosen !== null} serviceZone={data?.timezone ?? "UTC"} longDate={longDate} />
              ))}
            </ul>
          )}
          {loaded && <PageSwitcher page={shownPage} lastPage={lastPage} total={filtered.length} pageSize={HISTORY_PAGE_SIZE} onPageChange={setPage} compact />}
        </section>
      </div>
    </main>
  );
}

function defaultFocus(month: string | null, chosen: string | null, lastDay: string): string | null {
  if (!month) return null;
  if (chosen && monthOf(chosen) === month) return chosen;
  if (monthOf(lastDay) === month) return lastDay;
  return month + "-01";
}

function Empty({ t }: { t: Texts }) {
  return (
    <div className="ck-panel" data-testid="checkins-empty">
      <p className="ck-panel-title">{t.noCheckins}</p>
      <p>{t.checkinHistoryHint}</p>
    </div>
  );
}

function Row({ claim, t, locale, filtered, serviceZone, longDate }: { claim: CheckinClaim; t: Texts; locale: string; filtered: boolean; serviceZone: string; longDate: Intl.DateTimeFormat }) {
  const app = claim.source === "app";
  const pill = statusPill[claim.status];
  const { delivered, reward } = rowAmounts(claim);
  const zone = claim.timezone || serviceZone;
  return (
    <li className="ck-row" data-testid="checkin-row" data-day={claim.business_day}>
      <SourceArt app={app} />
      <div className="ck-row-main">
        <span className="ck-row-date">{filtered ? zoned(claim.claimed_at, zone, locale) : longDate.format(noonUtc(claim.business_day))}</span>
        <span className="ck-row-meta">
          <span>{app ? t.sourceApp : t.sourceWeb}</span>
          {claim.timezone && claim.timezone !== serviceZone && <span data-testid="checkin-row-zone">{claim.timezone}</span>}
        </span>
      </div>
      {pill && <Badge tone={pill[1]}>{t[pill[0]]}</Badge>}
      <div className="ck-row-amounts">
        {delivered !== null && (
          <span data-amount="delivered">
            <span className={reward !== null ? "ck-amount-label" : "ck-amount-label ck-sr"}>{t.granted} </span>
            {formatMib(delivered, locale)}
          </span>
        )}
        {reward !== null && (
          <span data-amount="reward">
            <span className="ck-amount-label">{t.reward} </span>
            {formatMib(reward, locale)}
          </span>
        )}
      </div>
    </li>
  );
}
