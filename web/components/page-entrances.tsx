"use client";

import { createContext, useContext, useEffect, useRef, type ReactNode } from "react";
import { prefersReducedMotion } from "@/lib/theme/reduced-motion";

export type EntranceVariant = "page" | "dashboard" | "dialog";

const SURFACE = [
  "[data-entrance]",
  "[data-entrance-surface]",
  '.border[class*="rounded"]',
  "article",
  "button",
  'a[class*="rounded"]',
  '[role="tablist"]',
  "form > label",
  "tbody > tr",
].join(",");

const CANDIDATE = [
  SURFACE,
  "h1",
  "h2",
  "h3",
  "h1 + p",
  "h2 + p",
  "section",
  ".grid > *",
  '[role="tabpanel"] > *',
  "input",
  "textarea",
  "img",
  "nav > a",
].join(",");

const EXCLUDED = [
  "svg",
  "[hidden]",
  "[inert]",
  "[data-entrance-skip]",
  '[aria-hidden="true"]',
  '[aria-busy="true"]',
  '[role="status"]',
  '[role="alert"]',
  "[data-sonner-toaster]",
].join(",");

const timing: Record<EntranceVariant, { duration: number; offset: number }> = {
  page: { duration: 500, offset: 20 },
  dialog: { duration: 320, offset: 8 },
  dashboard: { duration: 330, offset: 10 },
};

const EntranceContext = createContext(false);

/** Whether the subtree is inside an entrance scope (its elements animate in). */
export function useEntrancesOn(): boolean {
  return useContext(EntranceContext);
}

export function staggerFor(variant: EntranceVariant, count: number): number {
  const gaps = Math.max(1, count - 1);
  return variant === "dialog" ? Math.min(30, 120 / gaps) : Math.min(50, 360 / gaps);
}

interface Box {
  el: Element;
  rect: DOMRect;
}

/** Reading order: rows of elements at about the same height, each row left to right. */
export function orderInRows(boxes: Box[]): Element[] {
  const sorted = [...boxes].sort((a, b) => a.rect.top - b.rect.top || a.rect.left - b.rect.left);
  const rows: Box[][] = [];
  for (const box of sorted) {
    const row = rows[rows.length - 1];
    if (row) {
      const first = row[0].rect;
      const r = box.rect;
      const apart = r.left >= first.right - 1 || first.left >= r.right - 1;
      const centres = Math.abs(r.top + r.height / 2 - (first.top + first.height / 2)) <= 8;
      if (Math.abs(r.top - first.top) <= 8 || (apart && centres)) {
        row.push(box);
        continue;
      }
    }
    rows.push([box]);
  }
  return rows.flatMap((row) => row.sort((a, b) => a.rect.left - b.rect.left).map((b) => b.el));
}

function isSurface(el: Element): boolean {
  if (el.matches(SURFACE)) return true;
  return !!el.parentElement?.classList.contains("grid") && !el.querySelector(SURFACE);
}

/** The elements of one pass that animate, in order; marks everything inside them as done. */
export function collectEntrances(scope: Element, done: WeakSet<Element>): Element[] {
  const candidates = Array.from(scope.querySelectorAll(CANDIDATE)).filter((el) => {
    if (done.has(el) || el.hasAttribute("data-entrance-group")) return false;
    if (el.closest("[data-page-entrances]") !== scope || el.closest(EXCLUDED)) return false;
    const rect = el.getBoundingClientRect();
    return rect.width >= 4 && rect.height >= 4;
  });
  const set = new Set(candidates);
  const kept = candidates.filter((el) => {
    for (let p = el.parentElement; p && p !== scope; p = p.parentElement) {
      if (set.has(p) && isSurface(p)) return false;
    }
    return isSurface(el) || !el.querySelector(CANDIDATE);
  });
  for (const el of kept) {
    done.add(el);
    el.querySelectorAll(CANDIDATE).forEach((inner) => done.add(inner));
  }
  return orderInRows(kept.map((el) => ({ el, rect: el.getBoundingClientRect() })));
}

export function PageEntrances({ variant, children }: { variant: EntranceVariant; children: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  const state = useRef({ done: new WeakSet<Element>(), running: [] as Animation[], lastStart: 0, path: "" });

  useEffect(() => {
    const scope = ref.current;
    if (!scope || typeof Element.prototype.animate !== "function") return;
    const s = state.current;
    let scheduled = false;
    let frame = 0;

    const cancelRunning = () => {
      for (const a of s.running) a.cancel();
      s.running = [];
    };

    const pass = () => {
      scheduled = false;
      // Client-side navigation keeps this scope: a new page starts its own sequence.
      if (window.location.pathname !== s.path) {
        s.path = window.location.pathname;
        cancelRunning();
        s.lastStart = 0;
      }
      const elements = collectEntrances(scope, s.done);
      if (elements.length === 0) return;
      if (prefersReducedMotion()) return;
      const now = performance.now();
      const stagger = staggerFor(variant, elements.length);
      const base = s.lastStart > 0 ? Math.max(0, s.lastStart + Math.min(stagger, 24) - now) : 0;
      const { duration, offset } = timing[variant];
      s.running = s.running.filter((a) => a.playState !== "finished" && a.playState !== "idle");
      elements.forEach((el, i) => {
        const fade = el.getAttribute("data-entrance") === "fade";
        const from: Keyframe = fade ? { opacity: 0 } : { opacity: 0, transform: `translateY(${offset}px)` };
        const to: Keyframe = fade ? { opacity: 1 } : { opacity: 1, transform: "none" };
        const delay = base + i * stagger;
        const animation = el.animate([from, to], {
          duration,
          delay,
          easing: "cubic-bezier(0.25, 0.1, 0.25, 1)",
          fill: "backwards",
        });
        s.running.push(animation);
      });
      s.lastStart = now + base + (elements.length - 1) * stagger;
    };

    const schedule = () => {
      if (scheduled) return;
      scheduled = true;
      queueMicrotask(pass);
    };

    const observer = new MutationObserver(schedule);
    observer.observe(scope, {
      childList: true,
      subtree: true,
      attributes: true,
      attributeFilter: ["hidden", "inert", "aria-hidden", "aria-busy"],
    });
    const onResize = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(pass);
    };
    window.addEventListener("resize", onResize);
    const motion = window.matchMedia?.("(prefers-reduced-motion: reduce)");
    const onMotion = () => {
      if (motion?.matches) cancelRunning();
    };
    motion?.addEventListener("change", onMotion);

    pass();
    return () => {
      observer.disconnect();
      window.removeEventListener("resize", onResize);
      motion?.removeEventListener("change", onMotion);
      cancelAnimationFrame(frame);
    };
  }, [variant]);

  return (
    <EntranceContext.Provider value={true}>
      <div ref={ref} data-page-entrances={variant} className="page-entrances">
        {children}
      </div>
    </EntranceContext.Provider>
  );
}
