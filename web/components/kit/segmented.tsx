"use client";

import { ToggleGroup } from "radix-ui";
import type { ReactNode } from "react";
import { cx } from "./cx";
import "./kit.css";

export interface SegmentOption<T extends string> {
  value: T;
  label: ReactNode;
  icon?: ReactNode;
  disabled?: boolean;
  /** Accessible name when the label is only an icon. */
  "aria-label"?: string;
}

export interface SegmentedControlProps<T extends string> {
  value: T;
  onValueChange: (value: T) => void;
  options: readonly SegmentOption<T>[];
  disabled?: boolean;
  /** Segments share the width evenly. */
  block?: boolean;
  className?: string;
  "aria-label"?: string;
}

/** One choice among a few, side by side; arrow keys move between the segments. */
export function SegmentedControl<T extends string>({ value, onValueChange, options, disabled, block, className, "aria-label": ariaLabel }: SegmentedControlProps<T>) {
  return (
    <ToggleGroup.Root
      type="single"
      value={value}
      // A press on the chosen segment would clear the choice; a segmented control always has one.
      onValueChange={(next: string) => {
        if (next) onValueChange(next as T);
      }}
      disabled={disabled}
      aria-label={ariaLabel}
      className={cx("kit-segmented", block && "kit-segmented--block", className)}
    >
      {options.map((o) => (
        <ToggleGroup.Item key={o.value} value={o.value} disabled={o.disabled} aria-label={o["aria-label"]} className="kit-segment">
          {o.icon != null && <span className="kit-segment-icon" aria-hidden="true">{o.icon}</span>}
          {o.label}
        </ToggleGroup.Item>
      ))}
    </ToggleGroup.Root>
  );
}
