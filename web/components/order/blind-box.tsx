"use client";

import Link from "next/link";
import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import { PillButton } from "@/components/kit";
import { CommerceError, revealCommerceOrder } from "@/lib/commerce/client";
import { formatBytes, formatPlanDuration } from "@/lib/commerce/money";
import { dragOpens, dragProgress, OPENING_MS, revealedResult, type Candidate, type CommerceOrder } from "@/lib/commerce/order";
import { CommerceOfferTexts } from "@/lib/i18n/commerce-offer-texts";
import { CommerceOrderTexts, commerceState } from "@/lib/i18n/commerce-order-texts";
import { useI18n } from "@/lib/i18n/locale-provider";
import { readAuthData } from "@/lib/panel/session";

export const REVEAL_RESULT_UNAVAILABLE = "COMMERCE_REVEAL_RESULT_UNAVAILABLE";

const reducedMotion = () => typeof window !== "undefined" && window.matchMedia?.("(prefers-reduced-motion: reduce)").matches === true;

type Phase = "sealed" | "opening" | "playing" | "shown";

interface Drag {
  pointer: number;
  startX: number;
  start: number;
}

export interface BlindBoxProps {
  order: CommerceOrder;
  /** Tells the view that the session ended during the reveal (the session value it began with). */
  onSessionLost: (sessionAtStart: string | null) => void;
  onRevealed: (reply: CommerceOrder) => void;
}

/** The plan blind box of an order: sealed until opened here (or already revealed), then the plan it gave. */
export function BlindBoxPanel({ order, onSessionLost, onRevealed }: BlindBoxProps) {
  const { locale } = useI18n();
  const t = CommerceOfferTexts[locale];
  const ot = CommerceOrderTexts[locale];
  const [local, setLocal] = useState<Candidate | null>(null);
  const result = local ?? revealedResult(order.blind_box);
  const [phase, setPhase] = useState<Phase>(result ? "shown" : "sealed");
  const [failed, setFailed] = useState(false);
  const [progress, setProgress] = useState(0);
  const [reduced, setReduced] = useState(false);
  // The grip follows the pointer: a full tear is this many pixels of the panel.
  const [travel, setTravel] = useState(0);
  const panel = useRef<HTMLElement>(null);
  const status = useRef<HTMLParagraphElement>(null);
  const planName = useRef<HTMLHeadingElement>(null);
  const drag = useRef<Drag | null>(null);
  const timer = useRef<number | undefined>(undefined);
  const running = useRef<AbortController | null>(null);
  const moved = useRef(false);

  useEffect(() => setReduced(reducedMotion()), []);
  useEffect(
    () => () => {
      window.clearTimeout(timer.current);
      running.current?.abort();
    },
    [],
  );

  // A result that arrives with a reload (another tab opened the box) is shown as it is.
  const shown = phase === "shown" || (phase === "sealed" && result !== null);

  const play = useCallback(() => {
    window.clearTimeout(timer.current);
    if (reducedMotion()) {
      moved.current = true;
      setPhase("shown");
      return;
    }
    moved.current = true;
    setPhase("playing");
    timer.current = window.setTimeout(() => setPhase("shown"), OPENING_MS);
  }, []);

  const finish = useCallback(() => {
    window.clearTimeout(timer.current);
    setPhase("shown");
  }, []);

  useEffect(() => {
    if (phase !== "playing") return;
    status.current?.focus();
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key === "Escape") finish();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [phase, finish]);

  useEffect(() => {
    if (phase === "shown" && moved.current) planName.current?.focus();
  }, [phase]);

  const open = useCallback(async () => {
    if (running.current || phase === "opening" || phase === "playing") return;
    const controller = new AbortController();
    running.current = controller;
    const session = readAuthData();
    setFailed(false);
    setPhase("opening");
    try {
      const reply = await revealCommerceOrder<CommerceOrder>(order.id, controller.signal);
      const won = reply && typeof reply === "object" ? revealedResult(reply.blind_box) : null;
      if (!won) throw new Error(REVEAL_RESULT_UNAVAILABLE);
      if (controller.signal.aborted) return;
      setLocal(won);
      onRevealed(reply);
      play();
    } catch (error) {
      if (controller.signal.aborted) return;
      if ((error instanceof CommerceError && error.status === 401) || readAuthData() === null) {
        onSessionLost(session);
        return;
      }
      setFailed(true);
      setPhase("sealed");
    } finally {
      if (running.current === controller) running.current = null;
    }
  }, [order.id, phase, play, onRevealed, onSessionLost]);

  const width = () => panel.current?.getBoundingClientRect().width ?? 0;
  useEffect(() => {
    const measure = () => setTravel((width() * 90) / 200);
    measure();
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
  }, []);

  const onPointerDown = (event: PointerEvent<HTMLButtonElement>) => {
    if (phase !== "sealed" || drag.current) return;
    drag.current = { pointer: event.pointerId, startX: event.clientX, start: progress };
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };
  const onPointerMove = (event: PointerEvent<HTMLButtonElement>) => {
    const d = drag.current;
    if (!d || d.pointer !== event.pointerId) return;
    setProgress(dragProgress(d.start, d.startX, event.clientX, width()));
  };
  const onPointerUp = (event: PointerEvent<HTMLButtonElement>) => {
    const d = drag.current;
    if (!d || d.pointer !== event.pointerId) return;
    drag.current = null;
    const reached = dragProgress(d.start, d.startX, event.clientX, width());
    if (dragOpens(reached)) {
      setProgress(0);
      void open();
    } else {
      setProgress(reached);
    }
  };
  const onPointerCancel = (event: PointerEvent<HTMLButtonElement>) => {
    const d = drag.current;
    if (!d || d.pointer !== event.pointerId) return;
    drag.current = null;
    setProgress(d.start);
  };
  const onGripKey = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    void open();
  };

  const fulfilment = order.fulfillment_status;
  const active = fulfilment === "fulfilled" || fulfilment === "completed";
  const activating = fulfilment === "not_started" || fulfilment === "processing" || fulfilment === "pending";
  const title = phase === "opening" || phase === "playing" ? t.opening : t.sealed;

  return (
    <section className="order-card blind-box" ref={panel} data-testid="blind-box" data-phase={shown ? "shown" : phase}>
      {!shown ? (
        <>
          <p className="order-section-title blind-box-title" ref={status} tabIndex={-1} role="status" data-testid="blind-box-status">
            {title}
          </p>
          <div className={"blind-box-art" + (phase === "playing" ? " is-opening" : "")} aria-hidden={phase === "playing" ? true : undefined}>
            <div className="blind-box-lid">
              <div className="blind-box-seal">
                <span className="blind-box-torn" style={{ width: travel > 0 ? progress * travel + "px" : progress * 100 + "%" }} />
              </div>
              {phase !== "playing" && (
                <button
                  type="button"
                  className="blind-box-grip"
                  style={{ transform: `translate(${-progress * travel}px, -50%)` }}
                  aria-label={t.tearHint}
                  data-testid="blind-box-grip"
                  data-progress={progress}
                  disabled={phase === "opening"}
                  onPointerDown={onPointerDown}
                  onPointerMove={onPointerMove}
                  onPointerUp={onPointerUp}
                  onPointerCancel={onPointerCancel}
                  onKeyDown={onGripKey}
                >
                  ←
                </button>
              )}
            </div>
            <div className="blind-box-body">?</div>
          </div>
          {phase === "sealed" && <p className="order-muted">{t.tearHint}</p>}
          {failed && (
            <p className="blind-box-error" role="alert" data-testid="blind-box-error">
              {t.revealError}
            </p>
          )}
          {phase !== "playing" && (
            <PillButton onClick={() => void open()} busy={phase === "opening"} disabled={phase === "opening"} data-testid="blind-box-open">
              {t.open}
            </PillButton>
          )}
        </>
      ) : (
        result && (
          <div className="blind-box-result" data-testid="blind-box-result">
            <p className="order-muted">{t.awarded}</p>
            <h3 className="blind-box-plan" ref={planName} tabIndex={-1} data-testid="blind-box-plan">
              {result.name}
            </h3>
            <dl className="order-lines">
              <div>
                <dt>{result.cycle_days !== undefined && result.cycle_days !== null ? t.duration : t.calendarDuration}</dt>
                <dd>{formatPlanDuration(result, locale)}</dd>
              </div>
              <div>
                <dt>{t.quota}</dt>
                <dd>{formatBytes(result.traffic_bytes, locale)}</dd>
              </div>
            </dl>
            <p className="blind-box-fulfilment" data-testid="blind-box-fulfilment">
              {active ? t.active : activating ? t.pendingDelivery : commerceState(ot, fulfilment).text}
            </p>
            <div className="blind-box-links">
              {active ? (
                <Link href="/dashboard/profile/" data-testid="blind-box-view-plan">
                  {t.viewPlan}
                </Link>
              ) : (
                <Link href="/dashboard/profile/orders/" data-testid="blind-box-view-orders">
                  {ot.viewOrders}
                </Link>
              )}
              {!reduced && (
                <button type="button" className="blind-box-replay" onClick={play} data-testid="blind-box-replay">
                  {t.replay}
                </button>
              )}
            </div>
          </div>
        )
      )}
    </section>
  );
}
