"use client";

import { RadioGroup } from "radix-ui";
import { useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { cx } from "./cx";
import "./kit.css";

export interface RadioListOption<T extends string> {
  value: T;
  label: ReactNode;
  description?: ReactNode;
  /** Shown instead of the description when the option is disabled. */
  reason?: ReactNode;
  disabled?: boolean;
  /** An icon before the label. */
  icon?: ReactNode;
  /** Content at the end of the card (a price, a fee). */
  aside?: ReactNode;
}

export interface RadioListProps<T extends string> {
  value: T | null | undefined;
  onValueChange: (value: T) => void;
  options: readonly RadioListOption<T>[];
  /** Locks the whole list (a request is running). */
  disabled?: boolean;
  columns?: 1 | 2 | 3;
  "aria-label"?: string;
  "aria-labelledby"?: string;
  /** Writing direction; left and right arrows are mirrored in "rtl". */
  dir?: "ltr" | "rtl";
  className?: string;
}

/** +1 for the next option, -1 for the previous one; left and right swap in right-to-left text. */
function arrowStep(key: string, dir: "ltr" | "rtl"): 1 | -1 | 0 {
  if (key === "ArrowDown") return 1;
  if (key === "ArrowUp") return -1;
  if (key === "ArrowRight") return dir === "rtl" ? -1 : 1;
  if (key === "ArrowLeft") return dir === "rtl" ? 1 : -1;
  return 0;
}

interface Box {
  top: number;
  left: number;
  width: number;
  height: number;
}

/**
 * A group of option cards of which one is chosen, with a highlight that moves
 * to the chosen card. Arrow keys move to the next or previous enabled option
 * and choose it (wrapping around), Home and End go to the first and last
 * enabled option, Space and Enter choose; disabled options are skipped.
 */
export function RadioList<T extends string>({ value, onValueChange, options, disabled, columns = 1, dir, className, ...aria }: RadioListProps<T>) {
  const root = useRef<HTMLDivElement>(null);
  const [box, setBox] = useState<Box | null>(null);

  useLayoutEffect(() => {
    const el = root.current;
    if (!el) return;
    const measure = () => {
      const card = el.querySelector<HTMLElement>('[data-state="checked"]');
      setBox(card ? { top: card.offsetTop, left: card.offsetLeft, width: card.offsetWidth, height: card.offsetHeight } : null);
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [value, options]);

  // Arrow keys choose here, at the key press itself: the primitive chooses
  // only while the key is still held when focus arrives, which a quick or
  // synthetic press misses. Enter, not a choosing key for a plain radio
  // group, chooses too. Home and End are left to the primitive (focus only).
  const onKeyDown = (option: RadioListOption<T>) => (event: KeyboardEvent<HTMLButtonElement>) => {
    if (disabled) return;
    if (event.key === "Enter") {
      event.preventDefault();
      if (!option.disabled && option.value !== value) onValueChange(option.value);
      return;
    }
    const step = arrowStep(event.key, dir ?? (getComputedStyle(event.currentTarget).direction === "rtl" ? "rtl" : "ltr"));
    if (!step) return;
    event.preventDefault();
    const enabled = options.filter((o) => !o.disabled);
    if (enabled.length === 0) return;
    const at = enabled.findIndex((o) => o.value === option.value);
    const next = enabled[(at + step + enabled.length) % enabled.length];
    root.current?.querySelector<HTMLElement>(`[data-radio-value="${CSS.escape(next.value)}"]`)?.focus();
    if (next.value !== value) onValueChange(next.value);
  };

  return (
    <RadioGroup.Root
      ref={root}
      value={value ?? ""}
      onValueChange={(v: string) => onValueChange(v as T)}
      disabled={disabled}
      loop
      dir={dir}
      className={cx("kit-radio-list", `kit-radio-list--cols-${columns}`, className)}
      {...aria}
    >
      {box && (
        <span
          className="kit-radio-highlight"
          aria-hidden="true"
          data-entrance-skip=""
          style={{ transform: `translate(${box.left}px, ${box.top}px)`, width: box.width, height: box.height }}
        />
      )}
      {options.map((o) => {
        const note = o.disabled && o.reason != null ? o.reason : o.description;
        return (
          <RadioGroup.Item key={o.value} value={o.value} disabled={o.disabled} className="kit-radio-card" data-radio-value={o.value} onKeyDown={onKeyDown(o)} data-entrance-surface="">
            <span className="kit-radio-dot" aria-hidden="true" />
            {o.icon != null && <span className="kit-radio-icon" aria-hidden="true">{o.icon}</span>}
            <span className="kit-radio-text">
              <span className="kit-radio-label">{o.label}</span>
              {note != null && <span className={cx("kit-radio-note", o.disabled && o.reason != null && "kit-radio-reason")}>{note}</span>}
            </span>
            {o.aside != null && <span className="kit-radio-aside">{o.aside}</span>}
          </RadioGroup.Item>
        );
      })}
    </RadioGroup.Root>
  );
}
