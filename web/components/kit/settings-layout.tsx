import { useId, type ReactNode } from "react";
import { cx } from "./cx";
import "./kit.css";

/** A titled group of settings rows. */
export function SettingsSection({ title, description, children, className }: { title: ReactNode; description?: ReactNode; children: ReactNode; className?: string }) {
  const id = useId();
  return (
    <section className={cx("kit-settings-section", className)} aria-labelledby={id}>
      <header className="kit-settings-head">
        <h2 id={id}>{title}</h2>
        {description != null && <p>{description}</p>}
      </header>
      <div className="kit-settings-rows">{children}</div>
    </section>
  );
}

/**
 * Where the control sits: "below" the label, "trailing" beside it (switches),
 * or "stacked" under it at full width (the compact layout).
 */
export type SettingsRowLayout = "below" | "trailing" | "stacked";

export function SettingsRow({
  label,
  description,
  layout = "below",
  htmlFor,
  children,
  className,
}: {
  label: ReactNode;
  description?: ReactNode;
  layout?: SettingsRowLayout;
  /** The control's id, so that the label names it. */
  htmlFor?: string;
  children: ReactNode;
  className?: string;
}) {
  return (
    <div className={cx("kit-settings-row", `kit-settings-row--${layout}`, className)} data-layout={layout}>
      <div className="kit-settings-text">
        {htmlFor ? (
          <label className="kit-settings-label" htmlFor={htmlFor}>
            {label}
          </label>
        ) : (
          <div className="kit-settings-label">{label}</div>
        )}
        {description != null && <p className="kit-settings-description">{description}</p>}
      </div>
      <div className="kit-settings-control">{children}</div>
    </div>
  );
}
