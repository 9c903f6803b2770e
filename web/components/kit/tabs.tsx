"use client";

import { Tabs as TabsPrimitive } from "radix-ui";
import { useEffect, useRef, type ComponentProps, type ReactNode } from "react";
import { cx } from "./cx";
import "./kit.css";

export interface TabItem {
  value: string;
  label: ReactNode;
  disabled?: boolean;
}

export interface TabsProps {
  value: string;
  onValueChange: (value: string) => void;
  items: readonly TabItem[];
  /** The panels; use `TabPanel` with the same values. */
  children?: ReactNode;
  className?: string;
  "aria-label"?: string;
}

/**
 * Tabs whose row scrolls sideways when it is wider than its place; the chosen
 * tab is kept in view. Arrow keys move between tabs, Home and End to the ends.
 */
export function Tabs({ value, onValueChange, items, children, className, "aria-label": ariaLabel }: TabsProps) {
  const list = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const active = list.current?.querySelector<HTMLElement>('[data-state="active"]');
    active?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [value]);
  return (
    <TabsPrimitive.Root value={value} onValueChange={onValueChange} className={cx("kit-tabs", className)}>
      <div className="kit-tabs-scroll" ref={list}>
        <TabsPrimitive.List className="kit-tabs-list" aria-label={ariaLabel}>
          {items.map((t) => (
            <TabsPrimitive.Trigger key={t.value} value={t.value} disabled={t.disabled} className="kit-tab">
              {t.label}
            </TabsPrimitive.Trigger>
          ))}
        </TabsPrimitive.List>
      </div>
      {children}
    </TabsPrimitive.Root>
  );
}

export function TabPanel({ className, ...props }: ComponentProps<typeof TabsPrimitive.Content>) {
  return <TabsPrimitive.Content className={cx("kit-tab-panel", className)} {...props} />;
}
