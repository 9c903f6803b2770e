"use client";

import { useRef, useState, type KeyboardEvent, type PointerEvent, type ReactNode } from "react";
import { cx } from "@/components/kit/cx";

const DRAG_START_PX = 6;
const FLICK_PX = 18;
const FLICK_SPEED = 0.35; // px per ms

/**
 * Whether a released drag opens or closes the sheet: by at least the smaller
 * of 64 px and 35 % of the content's height, or by a flick of 18 px at 0.35
 * px/ms or faster; otherwise it stays as it was. `dy` is positive downwards.
 */
export function sheetRelease(open: boolean, dy: number, speed: number, contentHeight: number): boolean {
  const distance = Math.min(64, 0.35 * contentHeight);
  const flick = Math.abs(dy) >= FLICK_PX && Math.abs(speed) >= FLICK_SPEED;
  if (!open && dy < 0 && (-dy >= distance || flick)) return true;
  if (open && dy > 0 && (dy >= distance || flick)) return false;
  return open;
}

/** The narrow window's sheet over the map: its foot always shows, its body opens by drag, click or keys. */
export function BottomSheet({ label, foot, children, expandedExtra }: { label: string; foot: ReactNode; children: (open: boolean) => ReactNode; expandedExtra?: ReactNode }) {
  const [open, setOpen] = useState(false);
  const [drag, setDrag] = useState(0);
  const start = useRef<{ id: number; x: number; y: number; t: number; active: boolean; lastY: number; lastT: number } | null>(null);
  const body = useRef<HTMLDivElement>(null);

  const onPointerDown = (e: PointerEvent<HTMLButtonElement>) => {
    start.current = { id: e.pointerId, x: e.clientX, y: e.clientY, t: e.timeStamp, active: false, lastY: e.clientY, lastT: e.timeStamp };
  };
  const onPointerMove = (e: PointerEvent<HTMLButtonElement>) => {
    const s = start.current;
    if (!s || s.id !== e.pointerId) return;
    const dx = e.clientX - s.x;
    const dy = e.clientY - s.y;
    if (!s.active) {
      if (Math.abs(dx) > Math.abs(dy)) {
        if (Math.abs(dx) >= DRAG_START_PX) start.current = null;
        return;
      }
      if (Math.abs(dy) < DRAG_START_PX) return;
      s.active = true;
      e.currentTarget.setPointerCapture?.(e.pointerId);
    }
    s.lastY = e.clientY;
    s.lastT = e.timeStamp;
    setDrag(dy);
  };
  const onPointerUp = (e: PointerEvent<HTMLButtonElement>) => {
    const s = start.current;
    start.current = null;
    if (!s || !s.active) return;
    const dy = e.clientY - s.y;
    const elapsed = Math.max(1, e.timeStamp - s.t);
    setDrag(0);
    setOpen(sheetRelease(open, dy, dy / elapsed, body.current?.scrollHeight ?? 0));
    s.active = false;
  };
  const onKeyDown = (e: KeyboardEvent<HTMLButtonElement>) => {
    if (e.key === "ArrowUp" || e.key === "End") setOpen(true);
    else if (e.key === "ArrowDown" || e.key === "Home" || e.key === "Escape") setOpen(false);
    else return;
    e.preventDefault();
  };

  return (
    <section className={cx("home-sheet", open && "home-sheet--open", drag !== 0 && "home-sheet--dragging")} aria-label={label} data-testid="bottom-sheet" data-open={open || undefined}>
      <button
        type="button"
        className="home-sheet-handle"
        aria-expanded={open}
        aria-label={label}
        onClick={() => drag === 0 && setOpen((o) => !o)}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerUp}
        onKeyDown={onKeyDown}
      >
        <span aria-hidden="true" />
      </button>
      <div ref={body} className="home-sheet-body" style={drag ? { transform: `translateY(${Math.max(-40, Math.min(40, drag / 3))}px)` } : undefined}>
        {children(open)}
        {open && expandedExtra}
      </div>
      <div className="home-sheet-foot">{foot}</div>
    </section>
  );
}
