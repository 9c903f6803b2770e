"use client";

import { Dialog as DialogPrimitive } from "radix-ui";
import { useRef, type ReactNode } from "react";
import { PageEntrances } from "@/components/page-entrances";
import { cx } from "./cx";
import "./kit.css";

export interface DialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: ReactNode;
  description?: ReactNode;
  /** The buttons at the bottom. */
  footer?: ReactNode;
  children?: ReactNode;
  /** Accessible name of the close button in the corner; without it there is none. */
  closeLabel?: string;
  /** While true, Escape and a press outside do not close (a request is running). */
  locked?: boolean;
  size?: "sm" | "md" | "lg";
  className?: string;
}

/**
 * A modal dialog: focus moves in and stays there, Escape and a press outside
 * close it, and focus goes back to where it was. Its content enters with the
 * dialog variant of the page entrances.
 */
export function Dialog({ open, onOpenChange, title, description, footer, children, closeLabel, locked, size = "md", className }: DialogProps) {
  const hold = (event: Event) => {
    if (locked) event.preventDefault();
  };
  // Opened from state rather than from a trigger of its own, the dialog
  // remembers what had focus so that closing gives it back.
  const returnTo = useRef<HTMLElement | null>(null);
  const rememberFocus = () => {
    returnTo.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  };
  const restoreFocus = (event: Event) => {
    const el = returnTo.current;
    returnTo.current = null;
    if (el?.isConnected) {
      event.preventDefault();
      el.focus();
    }
  };
  return (
    <DialogPrimitive.Root open={open} onOpenChange={onOpenChange}>
      <DialogPrimitive.Portal>
        <DialogPrimitive.Overlay className="kit-dialog-overlay" />
        <DialogPrimitive.Content
          className={cx("kit-dialog", `kit-dialog--${size}`, className)}
          onOpenAutoFocus={rememberFocus}
          onCloseAutoFocus={restoreFocus}
          onEscapeKeyDown={hold}
          onPointerDownOutside={hold}
          onInteractOutside={hold}
          {...(description == null ? { "aria-describedby": undefined } : {})}
        >
          <PageEntrances variant="dialog">
            <div className="kit-dialog-head">
              <DialogPrimitive.Title className="kit-dialog-title">{title}</DialogPrimitive.Title>
              {description != null && <DialogPrimitive.Description className="kit-dialog-description">{description}</DialogPrimitive.Description>}
            </div>
            {children != null && <div className="kit-dialog-body">{children}</div>}
            {footer != null && <div className="kit-dialog-footer">{footer}</div>}
          </PageEntrances>
          {closeLabel && (
            <DialogPrimitive.Close className="kit-dialog-close" aria-label={closeLabel} disabled={locked} data-entrance-skip="">
              <svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
                <path d="M18 6 6 18M6 6l12 12" />
              </svg>
            </DialogPrimitive.Close>
          )}
        </DialogPrimitive.Content>
      </DialogPrimitive.Portal>
    </DialogPrimitive.Root>
  );
}

/** Wraps a button so that pressing it closes the surrounding dialog. */
export const DialogClose = DialogPrimitive.Close;
