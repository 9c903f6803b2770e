"use client";

import { useRouter } from "next/navigation";
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type PointerEvent as ReactPointerEvent } from "react";
import { PageIllustration } from "@/components/kit";
import { cx } from "@/components/kit/cx";
import { percentText, reminderTone, type AccountReminder } from "@/lib/account-reminders";
import { useI18n } from "@/lib/i18n/locale-provider";
import { fillText, type Locale } from "@/lib/i18n/locales";
import { reminderCountText, ReminderTexts } from "@/lib/i18n/reminder-texts";
import { CloseIcon } from "./icons";

export function reminderTitle(r: AccountReminder, locale: Locale): string {
  if (r.kind === "traffic") return fillText(ReminderTexts[locale].traffic, { percent: percentText(r.percent ?? 0) });
  return reminderCountText(r.kind, r.count, locale);
}

export function reminderLinkText(r: AccountReminder, locale: Locale): string {
  const t = ReminderTexts[locale];
  if (r.kind === "order") return t.pay;
  if (r.kind === "ticket") return t.support;
  return r.reset ? t.reset : t.plans;
}

function TrafficGauge({ percent }: { percent: number }) {
  const shown = Math.min(100, Math.max(0, percent));
  const length = Math.PI * 22;
  return (
    <svg className="reminder-gauge" viewBox="0 0 56 40" width="56" height="40" aria-hidden="true">
      <path d="M6 34a22 22 0 0 1 44 0" fill="none" stroke="currentColor" strokeOpacity="0.2" strokeWidth="6" strokeLinecap="round" />
      <path d="M6 34a22 22 0 0 1 44 0" fill="none" stroke="currentColor" strokeWidth="6" strokeLinecap="round" strokeDasharray={`${(length * shown) / 100} ${length}`} />
      <text x="28" y="33" textAnchor="middle" fontSize="11" fontWeight="700" fill="currentColor">
        {Math.round(percent)}%
      </text>
    </svg>
  );
}

function ReminderArt({ reminder }: { reminder: AccountReminder }) {
  if (reminder.kind === "traffic") return <TrafficGauge percent={reminder.percent ?? 0} />;
  return <PageIllustration kind={reminder.kind === "order" ? "checkout" : "tickets"} size={44} />;
}

interface CardProps {
  reminder: AccountReminder;
  onOpen: (r: AccountReminder) => void;
  onDismiss: (id: string) => void;
  className?: string;
  label?: string;
}

function ReminderCard({ reminder, onOpen, onDismiss, className, label }: CardProps) {
  const { locale } = useI18n();
  const t = ReminderTexts[locale];
  const title = reminderTitle(reminder, locale);
  return (
    <div className={cx("reminder-card", `reminder-card--${reminderTone(reminder)}`, className)} data-reminder={reminder.id} data-tone={reminderTone(reminder)} aria-label={label}>
      <button type="button" className="reminder-main" onClick={() => onOpen(reminder)}>
        <span className="reminder-art">
          <ReminderArt reminder={reminder} />
        </span>
        <span className="reminder-text">
          <span className="reminder-title">{title}</span>
          {reminder.kind === "ticket" && reminder.subject && <span className="reminder-subject">{reminder.subject}</span>}
          <span className="reminder-link">{reminderLinkText(reminder, locale)}</span>
        </span>
      </button>
      <button type="button" className="reminder-dismiss" aria-label={t.dismiss} title={t.dismiss} onClick={() => onDismiss(reminder.id)}>
        <CloseIcon />
      </button>
    </div>
  );
}

function useOpenReminder(onDismiss: (id: string) => void) {
  const router = useRouter();
  return (r: AccountReminder) => {
    onDismiss(r.id);
    router.push(r.href);
  };
}

const FIRST_MS = 900;
const EVERY_MS = 6500;
const MIN_RESUME_MS = 1200;
const MAX_SHOWN = 3;

const dialogOpen = () => document.querySelector('[role="dialog"][data-state="open"], [role="dialog"][aria-modal="true"], [aria-modal="true"]') !== null;

/**
 * The wide window's stack at the bottom left: the first card after 900 ms,
 * one more every 6.5 s, at most three, newest in front. It waits while
 * hovered, focused, hidden or under a dialog; a wait cut short resumes with
 * what was left of it, never less than 1.2 s.
 */
export function ReminderStack({ reminders, loadedIds, onDismiss }: { reminders: AccountReminder[]; loadedIds: string; onDismiss: (id: string) => void }) {
  const { locale } = useI18n();
  const open = useOpenReminder(onDismiss);
  const [shownIds, setShownIds] = useState<string[]>([]);
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  const [blocked, setBlocked] = useState(false);
  // A dismissal takes one card away; another set of reminders starts afresh.
  const idsKey = loadedIds;
  const pending = useRef<{ due: number; left: number } | null>(null);
  const root = useRef<HTMLElement>(null);

  // A new set of reminders, or another language, starts the stack afresh.
  useEffect(() => {
    setShownIds([]);
    pending.current = { due: 0, left: FIRST_MS };
  }, [idsKey, locale]);

  useEffect(() => {
    const check = () => setBlocked(dialogOpen() || document.visibilityState === "hidden");
    check();
    const observer = new MutationObserver(check);
    observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-state", "aria-modal"] });
    document.addEventListener("visibilitychange", check);
    return () => {
      observer.disconnect();
      document.removeEventListener("visibilitychange", check);
    };
  }, []);

  const waiting = hovered || focused || blocked;
  const unseen = reminders.filter((r) => !shownIds.includes(r.id));
  const full = shownIds.filter((id) => reminders.some((r) => r.id === id)).length >= MAX_SHOWN;

  useEffect(() => {
    if (waiting || unseen.length === 0 || full) return;
    const p = pending.current ?? { due: 0, left: EVERY_MS };
    const delay = p.left;
    const startedAt = Date.now();
    pending.current = { due: startedAt + delay, left: delay };
    const timer = window.setTimeout(() => {
      pending.current = { due: 0, left: EVERY_MS };
      setShownIds((ids) => (ids.includes(unseen[0].id) ? ids : [...ids, unseen[0].id]));
    }, delay);
    return () => {
      window.clearTimeout(timer);
      if (pending.current && pending.current.due === startedAt + delay) {
        pending.current = { due: 0, left: Math.max(MIN_RESUME_MS, pending.current.due - Date.now()) };
      }
    };
  }, [waiting, unseen.length, full, idsKey, shownIds.length, reminders.length]);

  const shown = shownIds.map((id) => reminders.find((r) => r.id === id)).filter((r): r is AccountReminder => !!r);
  // Newest in front: the front card is the last shown.
  const ordered = [...shown].reverse();
  const expanded = hovered || focused;

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Escape" || ordered.length === 0) return;
    const card = (document.activeElement as HTMLElement | null)?.closest<HTMLElement>("[data-reminder]");
    onDismiss(card?.dataset.reminder ?? ordered[0].id);
    event.stopPropagation();
  };

  if (ordered.length === 0) return null;
  return (
    <section
      ref={root}
      className={cx("reminder-stack", expanded && "reminder-stack--expanded")}
      aria-label={ReminderTexts[locale].region}
      data-testid="reminder-stack"
      onPointerEnter={() => setHovered(true)}
      onPointerLeave={() => setHovered(false)}
      onFocus={() => setFocused(true)}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setFocused(false);
      }}
      onKeyDown={onKeyDown}
    >
      {ordered.map((r, i) => (
        <div
          key={r.id}
          className="reminder-stack-slot"
          style={{
            zIndex: MAX_SHOWN - i,
            transform: expanded ? `translateY(${-i * 82}px)` : `translateY(${-i * 10}px) scale(${Math.pow(0.95, i)})`,
          }}
        >
          <ReminderCard reminder={r} onOpen={open} onDismiss={onDismiss} label={reminderTitle(r, locale)} />
        </div>
      ))}
    </section>
  );
}

const DRAG_START_PX = 6;
const RUBBER = 0.55;
const FLICK_PX_S = 360;
const VELOCITY_WINDOW_MS = 90;
const REST_MS = 50;
const WHEEL_SETTLE_MS = 120;

/**
 * The narrow window's carousel in the top slot: one card at a time, moved by
 * drag, the horizontal wheel, the arrow, Home and End keys, and the dots.
 */
export function ReminderCarousel({ reminders, onDismiss }: { reminders: AccountReminder[]; onDismiss: (id: string) => void }) {
  const { locale } = useI18n();
  const open = useOpenReminder(onDismiss);
  const [index, setIndex] = useState(0);
  const [offset, setOffset] = useState(0);
  const [dragging, setDragging] = useState(false);
  const track = useRef<HTMLDivElement>(null);
  const drag = useRef<{ id: number; x: number; y: number; active: boolean; samples: { t: number; x: number }[] } | null>(null);
  const wheel = useRef<{ sum: number; timer: number | null }>({ sum: 0, timer: null });
  const count = reminders.length;
  const current = Math.min(index, Math.max(0, count - 1));

  useEffect(() => {
    if (index > count - 1) setIndex(Math.max(0, count - 1));
  }, [count, index]);

  const width = () => track.current?.clientWidth || 1;
  const go = (i: number) => {
    setIndex(Math.max(0, Math.min(count - 1, i)));
    setOffset(0);
  };
  /** A raw movement with the rubber band past either end. */
  const resist = (dx: number) => ((current === 0 && dx > 0) || (current === count - 1 && dx < 0) ? dx * RUBBER : dx);

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if ((e.target as HTMLElement).closest("button") && e.pointerType === "mouse") return;
    drag.current = { id: e.pointerId, x: e.clientX, y: e.clientY, active: false, samples: [{ t: e.timeStamp, x: e.clientX }] };
  };
  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d || d.id !== e.pointerId) return;
    const dx = e.clientX - d.x;
    const dy = e.clientY - d.y;
    if (!d.active) {
      if (Math.abs(dy) > Math.abs(dx) && Math.abs(dy) >= DRAG_START_PX) {
        drag.current = null; // the page scrolls
        return;
      }
      if (Math.abs(dx) < DRAG_START_PX) return;
      d.active = true;
      setDragging(true);
      e.currentTarget.setPointerCapture?.(e.pointerId);
    }
    d.samples.push({ t: e.timeStamp, x: e.clientX });
    d.samples = d.samples.filter((s) => e.timeStamp - s.t <= VELOCITY_WINDOW_MS + REST_MS);
    setOffset(resist(dx));
  };
  const onPointerUp = (e: ReactPointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    drag.current = null;
    if (!d || !d.active) return;
    setDragging(false);
    const dx = e.clientX - d.x;
    const last = d.samples[d.samples.length - 1];
    let velocity = 0;
    if (last && e.timeStamp - last.t <= REST_MS) {
      const from = d.samples.find((s) => e.timeStamp - s.t <= VELOCITY_WINDOW_MS) ?? last;
      const dt = e.timeStamp - from.t;
      velocity = dt > 0 ? ((e.clientX - from.x) / dt) * 1000 : 0;
    }
    let target = current - Math.round(dx / width());
    if (Math.abs(velocity) > FLICK_PX_S && target === current) target = current + (velocity < 0 ? 1 : -1);
    go(target);
  };
  const onWheel = (e: React.WheelEvent<HTMLDivElement>) => {
    if (Math.abs(e.deltaX) <= Math.abs(e.deltaY)) return;
    const w = wheel.current;
    w.sum += e.deltaX;
    setOffset(resist(-w.sum));
    if (w.timer !== null) window.clearTimeout(w.timer);
    w.timer = window.setTimeout(() => {
      const steps = Math.round(w.sum / width());
      w.sum = 0;
      w.timer = null;
      go(current + steps);
    }, WHEEL_SETTLE_MS);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const to = e.key === "ArrowRight" ? current + 1 : e.key === "ArrowLeft" ? current - 1 : e.key === "Home" ? 0 : e.key === "End" ? count - 1 : null;
    if (to === null) return;
    e.preventDefault();
    go(to);
  };

  const slot = useRef<HTMLDivElement>(null);
  // The slot's height is published for pages that lay themselves out under it.
  useLayoutEffect(() => {
    const el = slot.current;
    const root = document.documentElement;
    const publish = () => root.style.setProperty("--dashboard-reminder-height", (el?.offsetHeight ?? 0) + "px");
    publish();
    if (!el || typeof ResizeObserver === "undefined") return () => root.style.setProperty("--dashboard-reminder-height", "0px");
    const observer = new ResizeObserver(publish);
    observer.observe(el);
    return () => {
      observer.disconnect();
      root.style.setProperty("--dashboard-reminder-height", "0px");
    };
  }, [count > 0]);

  return (
    <div className="reminder-slot" style={{ height: count > 0 ? undefined : 0 }}>
      {count > 0 && (
        <div ref={slot} className="reminder-carousel" role="region" aria-roledescription="carousel" aria-label={ReminderTexts[locale].region} data-testid="reminder-carousel">
          <div
            ref={track}
            className="reminder-viewport"
            tabIndex={0}
            onPointerDown={onPointerDown}
            onPointerMove={onPointerMove}
            onPointerUp={onPointerUp}
            onPointerCancel={onPointerUp}
            onWheel={onWheel}
            onKeyDown={onKeyDown}
          >
            <div
              className={cx("reminder-track", dragging && "reminder-track--dragging")}
              style={{ transform: `translateX(calc(${-current * 100}% + ${offset}px))` }}
            >
              {reminders.map((r, i) => (
                <div
                  key={r.id}
                  className="reminder-slide"
                  role="group"
                  aria-roledescription="slide"
                  aria-hidden={i !== current || undefined}
                  aria-label={`${i + 1} / ${count}: ${reminderTitle(r, locale)}`}
                >
                  <ReminderCard reminder={r} onOpen={open} onDismiss={onDismiss} />
                </div>
              ))}
            </div>
          </div>
          {count > 1 && (
            <div className="reminder-dots">
              {reminders.map((r, i) => (
                <button key={r.id} type="button" className="reminder-dot" aria-current={i === current || undefined} aria-label={`${i + 1} / ${count}`} onClick={() => go(i)} />
              ))}
            </div>
          )}
        </div>
      )}
    </div>
  );
}
