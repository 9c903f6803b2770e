"use client";

import { DropdownMenu } from "radix-ui";
import type { ComponentProps, ReactNode } from "react";
import { cx } from "./cx";
import "./kit.css";

/**
 * A drop-down menu. The trigger is the element given (a button); arrow keys
 * move through the items, Enter chooses, Escape closes and gives focus back.
 */
export function Menu({
  trigger,
  children,
  label,
  align = "end",
  open,
  onOpenChange,
  className,
}: {
  trigger: ReactNode;
  children: ReactNode;
  /** Title shown at the top of the list, and the list's accessible name. */
  label?: string;
  align?: "start" | "center" | "end";
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
  className?: string;
}) {
  return (
    <DropdownMenu.Root open={open} onOpenChange={onOpenChange} modal={false}>
      <DropdownMenu.Trigger asChild>{trigger}</DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content className={cx("kit-popover kit-menu", className)} align={align} sideOffset={6} aria-label={label}>
          {label && <DropdownMenu.Label className="kit-menu-label">{label}</DropdownMenu.Label>}
          {children}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

export function MenuItem({ className, icon, children, tone, ...props }: ComponentProps<typeof DropdownMenu.Item> & { icon?: ReactNode; tone?: "danger" }) {
  return (
    <DropdownMenu.Item className={cx("kit-menu-item", tone === "danger" && "kit-menu-item--danger", className)} {...props}>
      {icon != null && <span className="kit-menu-icon" aria-hidden="true">{icon}</span>}
      <span className="kit-menu-text">{children}</span>
    </DropdownMenu.Item>
  );
}

/** A group of items of which one is chosen. */
export function MenuRadioGroup(props: ComponentProps<typeof DropdownMenu.RadioGroup>) {
  return <DropdownMenu.RadioGroup {...props} />;
}

export function MenuRadioItem({ className, children, ...props }: ComponentProps<typeof DropdownMenu.RadioItem>) {
  return (
    <DropdownMenu.RadioItem className={cx("kit-menu-item", className)} {...props}>
      <span className="kit-menu-text">{children}</span>
      <DropdownMenu.ItemIndicator className="kit-menu-check">✓</DropdownMenu.ItemIndicator>
    </DropdownMenu.RadioItem>
  );
}

export function MenuSeparator() {
  return <DropdownMenu.Separator className="kit-menu-separator" />;
}
