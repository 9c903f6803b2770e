"use client";

import { useRef, type PointerEvent, type ReactNode } from "react";
import { prefersReducedMotion } from "@/lib/theme/reduced-motion";
import { cx } from "./cx";
import "./kit.css";

export const illustrationKinds = [
  "account",
  "announcements",
  "checkin-app",
  "checkin-history",
  "checkin-theme",
  "checkins",
  "checkout",
  "connections",
  "docs",
  "nodes",
  "orders",
  "plan-confirmation",
  "plans",
  "product",
  "search",
  "settings",
  "store",
  "tickets",
  "traffic-warning",
  "usage",
] as const;

export type IllustrationKind = (typeof illustrationKinds)[number];

/** What the check-in drawing shows about today: done, on its way, or waiting for the user. */
export type CheckinArtState = "ready" | "pending" | "complete";

// Every drawing is cut from paper: a tilted backing sheet, the subject in
// sheet colour with a darker folded facet, and one accent piece in the brand
// colour that pops in when the drawing appears.
const P = "ill-paper";
const F = "ill-fold";
const A = "ill-accent ill-pop";
const L = "ill-line";
const AL = "ill-accent-line ill-pop";

const sheet = (
  <>
    <path className={P} d="M26 14h34l14 14v50a4 4 0 0 1-4 4H26a4 4 0 0 1-4-4V18a4 4 0 0 1 4-4Z" />
    <path className={F} d="M60 14v10a4 4 0 0 0 4 4h10Z" />
  </>
);

const calendar = (
  <>
    <rect className={P} x="18" y="22" width="60" height="56" rx="6" />
    <path className={F} d="M18 28a6 6 0 0 1 6-6h48a6 6 0 0 1 6 6v8H18Z" />
    <path className={L} d="M32 16v12M64 16v12" />
  </>
);

const glyphs: Record<Exclude<IllustrationKind, "checkins">, ReactNode> = {
  account: (
    <>
      <circle className={P} cx="48" cy="36" r="14" />
      <path className={F} d="M48 22a14 14 0 0 1 0 28Z" />
      <path className={P} d="M22 78c2-14 12-22 26-22s24 8 26 22Z" />
      <circle className={A} cx="68" cy="28" r="6" />
    </>
  ),
  announcements: (
    <>
      <path className={P} d="M20 42h12l28-16v44L32 54H20a4 4 0 0 1-4-4v-4a4 4 0 0 1 4-4Z" />
      <path className={F} d="M32 42 60 26v22Z" />
      <path className={L} d="M28 56l4 16h8l-2-14" />
      <path className={AL} d="M68 36l10-6M68 48h12M68 60l10 6" strokeWidth="4" strokeLinecap="round" />
    </>
  ),
  "checkin-app": (
    <>
      <rect className={P} x="30" y="12" width="36" height="70" rx="7" />
      <path className={F} d="M30 19a7 7 0 0 1 7-7h22a7 7 0 0 1 7 7v5H30Z" />
      <circle className={A} cx="48" cy="50" r="11" />
      <path className="ill-mark" d="m43 50 4 4 7-8" />
    </>
  ),
  "checkin-history": (
    <>
      {calendar}
      <circle className={P} cx="62" cy="62" r="16" />
      <path className={F} d="M62 46a16 16 0 0 1 16 16H62Z" />
      <path className={cx(L, "ill-pop")} d="M62 54v8l6 4" />
      <path className={L} d="M28 46h14M28 56h10" />
    </>
  ),
  "checkin-theme": (
    <>
      {calendar}
      <path className={A} d="m48 40 5 10 11 2-8 8 2 11-10-5-10 5 2-11-8-8 11-2Z" />
    </>
  ),
  checkout: (
    <>
      <rect className={P} x="14" y="28" width="62" height="42" rx="6" />
      <path className={F} d="M14 38h62v10H14Z" />
      <rect className={A} x="56" y="52" width="30" height="20" rx="4" />
      <path className={L} d="M24 60h16" />
    </>
  ),
  connections: (
    <>
      <path className={L} d="M30 32 66 64M30 32l36-6M66 26v38" />
      <circle className={P} cx="30" cy="32" r="11" />
      <path className={F} d="M30 21a11 11 0 0 1 0 22Z" />
      <circle className={P} cx="66" cy="26" r="8" />
      <circle className={A} cx="66" cy="64" r="12" />
    </>
  ),
  docs: (
    <>
      {sheet}
      <path className={L} d="M32 38h24M32 48h30M32 58h30M32 68h18" />
      <rect className={A} x="30" y="24" width="18" height="6" rx="3" />
    </>
  ),
  nodes: (
    <>
      <circle className={P} cx="48" cy="48" r="30" />
      <path className={F} d="M48 18a30 30 0 0 1 0 60c10-8 14-18 14-30s-4-22-14-30Z" />
      <path className={L} d="M18 48h60M48 18c-10 8-14 18-14 30s4 22 14 30" />
      <circle className={A} cx="66" cy="34" r="7" />
    </>
  ),
  orders: (
    <>
      <path className={P} d="M20 34 48 20l28 14v32L48 80 20 66Z" />
      <path className={F} d="M48 48v32l28-14V34Z" />
      <path className={L} d="M20 34l28 14 28-14" />
      <circle className={A} cx="72" cy="24" r="9" />
      <path className="ill-mark" d="m68 24 3 3 5-6" />
    </>
  ),
  "plan-confirmation": (
    <>
      {sheet}
      <circle className={A} cx="48" cy="54" r="16" />
      <path className="ill-mark ill-mark--wide" d="m40 54 6 6 11-12" />
      <path className={L} d="M32 30h16" />
    </>
  ),
  plans: (
    <>
      <rect className={P} x="14" y="40" width="20" height="38" rx="4" />
      <rect className={P} x="62" y="34" width="20" height="44" rx="4" />
      <rect className={A} x="37" y="18" width="22" height="60" rx="4" />
      <path className={F} d="M14 44a4 4 0 0 1 4-4h12a4 4 0 0 1 4 4v6H14ZM62 38a4 4 0 0 1 4-4h12a4 4 0 0 1 4 4v6H62Z" />
    </>
  ),
  product: (
    <>
      <path className={P} d="M20 22h26l32 32-24 24-32-32V26a4 4 0 0 1 4-4Z" />
      <path className={F} d="M46 22l32 32-12 12Z" />
      <circle className={A} cx="34" cy="36" r="6" />
    </>
  ),
  search: (
    <>
      <circle className={P} cx="42" cy="42" r="22" />
      <path className={F} d="M42 20a22 22 0 0 1 22 22H42Z" />
      <path className={AL} d="m58 58 18 18" strokeWidth="10" strokeLinecap="round" />
    </>
  ),
  settings: (
    <>
      <path className={P} d="M42 14h12l2 9 8 4 8-5 8 8-5 8 4 8 9 2v12l-9 2-4 8 5 8-8 8-8-5-8 4-2 9H42l-2-9-8-4-8 5-8-8 5-8-4-8-9-2V42l9-2 4-8-5-8 8-8 8 5 8-4Z" transform="translate(48 48) scale(0.86) translate(-48 -48)" />
      <circle className={A} cx="48" cy="48" r="12" />
      <path className={F} d="M48 36a12 12 0 0 1 0 24Z" />
    </>
  ),
  store: (
    <>
      <rect className={P} x="20" y="40" width="56" height="38" rx="4" />
      <path className={A} d="M16 26h64l-4 16a8 8 0 0 1-14 0 8 8 0 0 1-14 0 8 8 0 0 1-14 0 8 8 0 0 1-14 0Z" />
      <rect className={F} x="40" y="56" width="16" height="22" rx="2" />
    </>
  ),
  tickets: (
    <>
      <path className={P} d="M18 22h60a4 4 0 0 1 4 4v36a4 4 0 0 1-4 4H44L30 78V66H18a4 4 0 0 1-4-4V26a4 4 0 0 1 4-4Z" />
      <path className={F} d="M82 26v36a4 4 0 0 1-4 4H60Z" />
      <circle className={A} cx="34" cy="44" r="4" />
      <circle className={A} cx="48" cy="44" r="4" />
      <circle className={A} cx="62" cy="44" r="4" />
    </>
  ),
  "traffic-warning": (
    <>
      <path className={P} d="M14 66a34 34 0 0 1 68 0Z" />
      <path className={F} d="M48 32a34 34 0 0 1 34 34H48Z" />
      <path className={L} d="m48 66 18-20" />
      <path className={A} d="M62 50 76 76H48Z" />
      <path className="ill-mark" d="M62 59v7M62 70v1" />
    </>
  ),
  usage: (
    <>
      <rect className={P} x="14" y="18" width="68" height="60" rx="6" />
      <path className={F} d="M14 24a6 6 0 0 1 6-6h56a6 6 0 0 1 6 6v4H14Z" />
      <rect className={L} x="26" y="52" width="8" height="16" />
      <rect className={L} x="42" y="42" width="8" height="26" />
      <rect className={A} x="58" y="34" width="8" height="34" rx="1" />
    </>
  ),
};

export interface PageIllustrationProps {
  kind: IllustrationKind;
  /** Width and height in px. */
  size?: number;
  className?: string;
  /** The check-in drawing: the day of the month it shows (two digits). */
  day?: number | string;
  /** The check-in drawing: today's state. */
  checkinState?: CheckinArtState;
}

function CheckinArt({ day, state }: { day?: number | string; state: CheckinArtState }) {
  const digits = day == null || day === "" ? "" : String(day).padStart(2, "0").slice(-2);
  return (
    <>
      {calendar}
      <text className="ill-day" x="48" y="64" textAnchor="middle">
        {digits}
      </text>
      <g className="ill-leaf">
        <path className={F} d="M18 28a6 6 0 0 1 6-6h48a6 6 0 0 1 6 6v8H18Z" />
      </g>
      {state === "complete" && (
        <>
          <circle className={A} cx="70" cy="70" r="11" />
          <path className="ill-mark" d="m65 70 4 4 6-7" />
        </>
      )}
      {state === "pending" && (
        <>
          <circle className={A} cx="70" cy="70" r="11" />
          <path className="ill-mark" d="M70 64v6l4 3" />
        </>
      )}
    </>
  );
}

/**
 * The small folded-paper drawing beside a page title. The check-in drawing
 * turns its calendar leaf when a mouse pointer enters it while a check-in is
 * ready (never under reduced motion).
 */
export function PageIllustration({ kind, size = 72, className, day, checkinState = "ready" }: PageIllustrationProps) {
  const leafRun = useRef<Animation | null>(null);
  const onPointerEnter = (event: PointerEvent<SVGSVGElement>) => {
    if (kind !== "checkins" || checkinState !== "ready" || event.pointerType !== "mouse" || prefersReducedMotion()) return;
    const leaf = event.currentTarget.querySelector<SVGGElement>(".ill-leaf");
    if (!leaf || typeof leaf.animate !== "function" || leafRun.current?.playState === "running") return;
    leafRun.current = leaf.animate(
      [
        { transform: "perspective(200px) rotateX(0deg)" },
        { transform: "perspective(200px) rotateX(-180deg)", opacity: 0.4, offset: 0.5 },
        { transform: "perspective(200px) rotateX(-360deg)" },
      ],
      { duration: 650, easing: "cubic-bezier(0.45, 0, 0.2, 1)" },
    );
  };
  return (
    <svg
      className={cx("kit-illustration", `kit-illustration--${kind}`, className)}
      data-illustration={kind}
      data-checkin-state={kind === "checkins" ? checkinState : undefined}
      viewBox="0 0 96 96"
      width={size}
      height={size}
      aria-hidden="true"
      focusable="false"
      onPointerEnter={onPointerEnter}
    >
      <rect className="ill-back" x="10" y="10" width="76" height="76" rx="18" transform="rotate(-6 48 48)" />
      {kind === "checkins" ? <CheckinArt day={day} state={checkinState} /> : glyphs[kind]}
    </svg>
  );
}
