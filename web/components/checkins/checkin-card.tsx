"use client";

import Link from "next/link";
import { useCallback, useEffect, useRef, useState } from "react";
import { Badge, PageIllustration, PillButton, ShortcutCard, type CheckinArtState } from "@/components/kit";
import {
  canCheckIn,
  checkinTexts,
  claimOfReply,
  claimOutcome,
  formatNextEligible,
  nextLoadDelay,
  noonUtc,
  showsUsageNote,
  statusLine,
  stripMonths,
  weekStrip,
  type CheckinClaim,
  type CheckinMonth,
  type CheckinPageTexts,
  type CheckinStatus,
  type CommerceStatusReply,
} from "@/lib/commerce/checkins";
import { checkIn, CommerceCodes, getCommerceStatus, isCommerceAvailable, listCheckins } from "@/lib/commerce/client";
import { mappedToast } from "@/lib/error-text-mapper";
import { useI18n } from "@/lib/i18n/locale-provider";
import { readAuthData, useSessionWatch } from "@/lib/panel/session";
import { routes } from "@/lib/routes";
import "./checkins.css";

const isAbort = (error: unknown) => error instanceof Error && error.name === "AbortError";

/** The check-in's outcome as a toast, in the kind its status calls for. */
function toastOutcome(claim: CheckinClaim, texts: CheckinPageTexts, locale: string) {
  const outcome = claimOutcome(claim, texts, locale);
  if (outcome) mappedToast[outcome.kind](outcome.text);
}

/**
 * The daily check-in card: today's offer, the week and the button. It follows
 * the status by itself only while the document is visible: every 8 s while
 * today's claim is pending, or just after the next eligible time when that is
 * near, so the next day's offer shows without a reload.
 */
export function CheckinCard({ showHistoryWhenHidden = false }: { showHistoryWhenHidden?: boolean }) {
  const { locale } = useI18n();
  const t = checkinTexts(locale);
  const session = useSessionWatch();
  const [available, setAvailable] = useState<boolean | null>(null);
  const [status, setStatus] = useState<CheckinStatus | null>(null);
  const [unavailable, setUnavailable] = useState(false);
  const [failed, setFailed] = useState(false);
  const [checking, setChecking] = useState(false);
  const [loads, setLoads] = useState(0);
  const [stripDays, setStripDays] = useState<string[]>([]);
  const loading = useRef<AbortController | null>(null);
  const checkingNow = useRef<AbortController | null>(null);
  const alive = useRef(true);
  // The pending claim whose final status is still to be told, with the session it was made in.
  const following = useRef<{ id: string; session: string | null } | null>(null);
  const historyLink = useRef<HTMLAnchorElement>(null);
  const textsRef = useRef({ t, locale });
  textsRef.current = { t, locale };

  const load = useCallback(async () => {
    if (checkingNow.current || loading.current) return;
    const controller = new AbortController();
    loading.current = controller;
    try {
      const offered = await isCommerceAvailable();
      if (!alive.current || controller.signal.aborted) return;
      setAvailable(offered);
      if (!offered) return;
      const reply = await getCommerceStatus<CommerceStatusReply>(controller.signal);
      if (!alive.current || controller.signal.aborted) return;
      const next = reply?.checkin ?? null;
      if (!next) throw new Error("COMMERCE_REQUEST_FAILED");
      setStatus(next);
      setUnavailable(false);
      setFailed(false);
      const memo = following.current;
      if (memo) {
        const claim = next.claim;
        if (memo.session !== readAuthData() || !claim || claim.id !== memo.id) following.current = null;
        else if (claim.status !== "pending") {
          following.current = null;
          toastOutcome(claim, textsRef.current.t, textsRef.current.locale);
        }
      }
    } catch (error) {
      if (!alive.current || controller.signal.aborted || isAbort(error)) return;
      // Signed out meanwhile: there is nothing to offer, which is not a failure.
      if (error instanceof Error && error.message === CommerceCodes.unavailable) setAvailable(false);
      else setUnavailable(true);
    } finally {
      if (loading.current === controller) loading.current = null;
      if (alive.current && !controller.signal.aborted) setLoads((n) => n + 1);
    }
  }, []);

  // At once, on every change of session, and whenever the page is shown or focused.
  useEffect(() => {
    alive.current = true;
    following.current = null;
    setStatus(null);
    setUnavailable(false);
    setFailed(false);
    void load();
    const onVisible = () => {
      if (document.visibilityState === "visible") void load();
    };
    const onFocus = () => void load();
    document.addEventListener("visibilitychange", onVisible);
    window.addEventListener("focus", onFocus);
    return () => {
      alive.current = false;
      loading.current?.abort();
      loading.current = null;
      checkingNow.current?.abort();
      checkingNow.current = null;
      document.removeEventListener("visibilitychange", onVisible);
      window.removeEventListener("focus", onFocus);
    };
  }, [load, session.revision]);

  // The follow timer, set again after every load; a tick while hidden loads nothing.
  useEffect(() => {
    const delay = nextLoadDelay(status, Date.now());
    if (delay === null) return;
    const timer = window.setTimeout(() => {
      if (document.visibilityState === "visible") void load();
    }, delay);
    return () => window.clearTimeout(timer);
  }, [status, loads, load]);

  // Earlier check-ins of the week, read from the month lists when the status does not list them.
  const businessDay = status?.business_day ?? null;
  const weekDays = status?.week_days;
  const historyAvailable = status?.history_available !== false;
  useEffect(() => {
    setStripDays([]);
    if (!businessDay || weekDays || !historyAvailable) return;
    const months = stripMonths(businessDay);
    if (months.length === 0) return;
    const controller = new AbortController();
    Promise.all(
      months.map((m) =>
        listCheckins<CheckinMonth>(m, controller.signal).then(
          (reply) => (Array.isArray(reply?.claims) ? reply.claims.map((c) => c.business_day) : []),
          () => [] as string[],
        ),
      ),
    ).then((lists) => {
      if (!controller.signal.aborted) setStripDays(lists.flat());
    });
    return () => controller.abort();
  }, [businessDay, weekDays, historyAvailable, session.revision]);

  const run = async (fromButton: boolean) => {
    if (!status || !status.eligible || status.claim || checkingNow.current || unavailable) return;
    loading.current?.abort();
    loading.current = null;
    const controller = new AbortController();
    checkingNow.current = controller;
    const madeIn = readAuthData();
    setChecking(true);
    let answered = false;
    try {
      const reply = await checkIn(status.business_day, controller.signal);
      if (!alive.current || controller.signal.aborted) return;
      const claim = claimOfReply(reply);
      if (claim) {
        setStatus((s) => (s ? { ...s, claim } : s));
        following.current = claim.status === "pending" ? { id: claim.id, session: madeIn } : null;
        toastOutcome(claim, t, locale);
      }
      answered = true;
      if (fromButton) historyLink.current?.focus();
    } catch (error) {
      if (!alive.current || controller.signal.aborted || isAbort(error)) return;
      setFailed(true);
    } finally {
      if (checkingNow.current === controller) checkingNow.current = null;
      if (alive.current) setChecking(false);
    }
    // A failed check-in is never repeated, and the status waits for "Retry".
    if (answered && alive.current) void load();
  };

  if (available === false) return null;
  if (!status && !unavailable) return null;

  if (status && !status.visible) {
    if (showHistoryWhenHidden && (status.history_available !== false || unavailable)) {
      return <ShortcutCard href={routes.checkins} label={t.checkinHistory} art="checkins" className="ck-shortcut" />;
    }
    return null;
  }

  const claim = status?.claim ?? null;
  const line = status ? statusLine(status, t, locale) : null;
  const art: CheckinArtState = checking || claim?.status === "pending" ? "pending" : claim && (claim.status === "recorded" || claim.status === "granted") ? "complete" : "ready";
  const next = claim && status ? formatNextEligible(status.next_eligible_at, status.timezone, locale) : null;
  const strip = status ? weekStrip(status.business_day, claim?.business_day ?? null, status.week_days ?? stripDays) : [];
  const weekday = new Intl.DateTimeFormat(locale, { weekday: "short", timeZone: "UTC" });
  const fullDate = new Intl.DateTimeFormat(locale, { dateStyle: "full", timeZone: "UTC" });
  const offersButton = status !== null && !unavailable && canCheckIn(status, locale);

  return (
    <section className="ck-card" data-testid="checkin-card" data-loads={loads} aria-busy={checking || undefined}>
      <div className="ck-head">
        <PageIllustration kind="checkins" size={64} day={status ? status.business_day.slice(8, 10) : undefined} checkinState={art} />
        <div className="ck-head-text">
          <h2>{t.checkinTitle}</h2>
          {line && !unavailable && (
            <p className="ck-status" data-testid="checkin-status">
              {line.pill ? (
                <>
                  <Badge tone="success">{line.text}</Badge>
                  {line.extra && <span> · {line.extra}</span>}
                </>
              ) : (
                line.text
              )}
            </p>
          )}
        </div>
      </div>

      {strip.length > 0 && !unavailable && (
        <ol className="ck-week" aria-label={t.thisWeek} data-testid="checkin-week">
          {strip.map((d) => {
            const date = noonUtc(d.day);
            return (
              <li
                key={d.day}
                className={"ck-day ck-day--" + d.state + (d.checked ? " ck-day--checked" : "")}
                aria-label={fullDate.format(date) + (d.checked ? " · " + t.checkinRecorded : "")}
                aria-current={d.state === "today" ? "date" : undefined}
                data-day={d.day}
                data-checked={d.checked || undefined}
              >
                <span className="ck-day-name" aria-hidden="true">
                  {weekday.format(date)}
                </span>
                <span className="ck-day-mark" aria-hidden="true">
                  {d.checked ? "✓" : Number(d.day.slice(8, 10))}
                </span>
              </li>
            );
          })}
        </ol>
      )}

      <div className="ck-notes">
        {status && !unavailable && showsUsageNote(status, locale) && <p className="ck-note">{t.checkinUsageNote}</p>}
        {next && !unavailable && (
          <p className="ck-note" data-testid="checkin-next">
            {t.nextEligible} · {next}
          </p>
        )}
        {failed && (
          <p className="ck-note ck-note--error" role="alert" data-testid="checkin-failed">
            {t.checkinFailed}
          </p>
        )}
        {unavailable && (
          <p className="ck-note ck-note--error" role="alert" data-testid="checkin-unavailable">
            {t.checkinUnavailable}
          </p>
        )}
      </div>

      <div className="ck-actions">
        <Link href={routes.checkins} className="ck-history-link" ref={historyLink} data-testid="checkin-history-link">
          {t.checkinHistory}
        </Link>
        {unavailable ? (
          <PillButton variant="secondary" size="sm" onClick={() => void load()} data-testid="checkin-retry">
            {t.retry}
          </PillButton>
        ) : (
          offersButton &&
          (failed ? (
            <PillButton variant="secondary" size="sm" onClick={() => void load()} data-testid="checkin-retry">
              {t.retry}
            </PillButton>
          ) : (
            <PillButton size="sm" busy={checking} disabled={checking} onClick={() => void run(true)} data-testid="checkin-action">
              {checking ? t.checkinBusy : t.checkinAction}
            </PillButton>
          ))
        )}
      </div>
    </section>
  );
}
