import type { HTMLAttributes } from "react";
import { cx } from "./cx";
import "./kit.css";

export type BadgeTone = "neutral" | "brand" | "success" | "warning" | "danger" | "info";

export function Badge({ tone = "neutral", className, ...rest }: HTMLAttributes<HTMLSpanElement> & { tone?: BadgeTone }) {
  return <span className={cx("kit-badge", `kit-badge--${tone}`, className)} {...rest} />;
}
