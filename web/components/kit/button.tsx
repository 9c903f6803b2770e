"use client";

import { useRef, useState, type ButtonHTMLAttributes, type CSSProperties, type MouseEvent, type ReactNode, type Ref } from "react";
import { buttonHoverColor } from "@/lib/theme/colors";
import { useOptionalThemeConfig } from "@/lib/theme/theme-config-provider";
import { cx } from "./cx";
import "./kit.css";

export type ButtonVariant = "primary" | "secondary" | "danger" | "ghost";
export type ButtonSize = "sm" | "md" | "lg";

export interface PillButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "onClick"> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  /** Shows the spinner in place of the icon and refuses presses. */
  busy?: boolean;
  /** Leading icon. */
  icon?: ReactNode;
  /** A returned promise keeps the button busy until it settles, so a second press is refused meanwhile. */
  onClick?: (event: MouseEvent<HTMLButtonElement>) => unknown;
  ref?: Ref<HTMLButtonElement>;
}

export function Spinner({ className }: { className?: string }) {
  return (
    <svg className={cx("kit-spinner", className)} viewBox="0 0 24 24" width="16" height="16" aria-hidden="true">
      <circle cx="12" cy="12" r="9" fill="none" stroke="currentColor" strokeOpacity="0.25" strokeWidth="3" />
      <path d="M21 12a9 9 0 0 0-9-9" fill="none" stroke="currentColor" strokeWidth="3" strokeLinecap="round" />
    </svg>
  );
}

/** The common pill button: primary (brand fill), secondary (outlined), danger or ghost. */
export function PillButton({
  variant = "primary",
  size = "md",
  busy = false,
  icon,
  onClick,
  disabled,
  className,
  style,
  children,
  type = "button",
  ref,
  ...rest
}: PillButtonProps) {
  const config = useOptionalThemeConfig();
  const [running, setRunning] = useState(false);
  // A ref, not only state: two presses in the same tick must not both start.
  const inFlight = useRef(false);
  const isBusy = busy || running;
  const hover = buttonHoverColor(config?.buttonHoverHex);

  const handleClick = (event: MouseEvent<HTMLButtonElement>) => {
    if (isBusy || disabled || inFlight.current) {
      event.preventDefault();
      return;
    }
    const result = onClick?.(event);
    if (result && typeof (result as Promise<unknown>).then === "function") {
      inFlight.current = true;
      setRunning(true);
      (result as Promise<unknown>).then(
        () => undefined,
        () => undefined,
      ).finally(() => {
        inFlight.current = false;
        setRunning(false);
      });
    }
  };

  return (
    <button
      ref={ref}
      type={type}
      className={cx("kit-button", `kit-button--${variant}`, `kit-button--${size}`, className)}
      style={{ "--button-hover": hover, ...style } as CSSProperties}
      disabled={disabled || isBusy}
      aria-busy={isBusy || undefined}
      data-busy={isBusy || undefined}
      onClick={handleClick}
      {...rest}
    >
      {isBusy ? <Spinner /> : icon ? <span className="kit-button-icon" aria-hidden="true">{icon}</span> : null}
      {children}
    </button>
  );
}
