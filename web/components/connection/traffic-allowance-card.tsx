"use client";

import { useEffect, useState } from "react";
import { cx } from "@/components/kit/cx";
import { resetCountdown, useConnectionStore, type ResetCountdown, type ResetSource } from "@/lib/connection";
import type { AppTextsShape } from "@/lib/i18n/app-texts";
import { ConnectionTexts } from "@/lib/i18n/connection-texts";
import { useI18n } from "@/lib/i18n/locale-provider";
import { fillText, type Locale } from "@/lib/i18n/locales";
import { PlanStatusTexts } from "@/lib/i18n/plan-status-texts";
import { useOptionalThemeConfig } from "@/lib/theme/theme-config-provider";
import { defaultThemeSettings } from "@/lib/theme/theme-config";
import { formatBytes } from "./formats";
import "./connection.css";

const MINUTES_PER_DAY = 1440;

/** The time to the next traffic reset in words, or null when there is none. */
export function resetCountdownText(countdown: ResetCountdown | null, locale: Locale, app: AppTextsShape): string | null {
  if (!countdown) return null;
  if ("days" in countdown) {
    if (countdown.days === 0) return app.dashboard.home.resetToday;
    return new Intl.NumberFormat(locale, { style: "unit", unit: "day", unitDisplay: "long" }).format(countdown.days);
  }
  const m = countdown.minutes;
  const texts = PlanStatusTexts[locale];
  const values = { days: Math.floor(m / MINUTES_PER_DAY), hours: Math.floor(m / 60) % 24, minutes: m % 60 };
  return fillText(m >= MINUTES_PER_DAY ? texts.daysHours : texts.hoursMinutes, values);
}

/** The reset countdown of a record, evaluated again every minute and whenever the window gains focus. */
export function useResetCountdown(record: ResetSource | null): ResetCountdown | null {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!record) return;
    const tick = () => setNow(Date.now());
    tick();
    const timer = window.setInterval(tick, 60_000);
    window.addEventListener("focus", tick);
    return () => {
      window.clearInterval(timer);
      window.removeEventListener("focus", tick);
    };
  }, [record]);
  return record ? resetCountdown(record, now) : null;
}

export type MeterTone = "normal" | "warning" | "full";

/** Red at exactly 100 %, amber from the deployment's threshold, green below. */
export function meterTone(usedPercent: number, thresholdPercent: number): MeterTone {
  if (usedPercent >= 100) return "full";
  return usedPercent >= Math.min(100, Math.max(1, thresholdPercent)) ? "warning" : "normal";
}

export type TrafficMeterVariant = "default" | "compact" | "standalone" | "profile";

export interface TrafficMeterProps {
  usedPercent: number;
  variant?: TrafficMeterVariant;
  /** Remaining bytes, shown by the "profile" variant. */
  remaining?: number | null;
  className?: string;
}

/** How much of the allowance is used, as a meter from 0 to 100. */
export function TrafficMeter({ usedPercent, variant = "default", remaining, className }: TrafficMeterProps) {
  const { locale, messages } = useI18n();
  const config = useOptionalThemeConfig();
  const threshold = config?.trafficResetBannerThresholdPercent ?? defaultThemeSettings.trafficResetBannerThresholdPercent;
  const percent = Math.min(100, Math.max(0, usedPercent));
  const label = ConnectionTexts[locale].usedTraffic;
  const shown = new Intl.NumberFormat(locale, { style: "percent", maximumFractionDigits: 1 }).format(percent / 100);
  return (
    <div className={cx("conn-meter", `conn-meter--${variant}`, `conn-meter--${meterTone(percent, threshold)}`, className)}>
      <div className="conn-meter-caption">
        <span>{label}</span>
        <span className="conn-meter-value">{shown}</span>
      </div>
      <div role="meter" aria-label={label} aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent} aria-valuetext={shown} className="conn-meter-track">
        <div className="conn-meter-bar" style={{ width: percent + "%" }} />
      </div>
      {variant === "profile" && typeof remaining === "number" && (
        <div className="conn-meter-caption">
          <span>{messages.dashboard.home.remainingTraffic}</span>
          <span className="conn-meter-value">{formatBytes(remaining)}</span>
        </div>
      )}
    </div>
  );
}

export interface TrafficAllowanceCardProps {
  variant?: "compact" | "standalone";
  className?: string;
}

/** Remaining traffic, the time to its next reset and the meter, from the connection store's traffic slice. */
export function TrafficAllowanceCard({ variant = "compact", className }: TrafficAllowanceCardProps) {
  const { locale, messages } = useI18n();
  const traffic = useConnectionStore((s) => s.traffic);
  const countdown = useResetCountdown(traffic);
  const text = resetCountdownText(countdown, locale, messages);
  if (!traffic || text === null) return null;
  const home = messages.dashboard.home;
  const body = (
    <>
      <dl className="conn-traffic-figures">
        {traffic.remaining !== null && (
          <div>
            <dt>{home.remainingTraffic}</dt>
            <dd>{formatBytes(traffic.remaining)}</dd>
          </div>
        )}
        <div>
          <dt>{home.nextTrafficReset}</dt>
          <dd>{text}</dd>
        </div>
      </dl>
      {traffic.usedPercent !== null && <TrafficMeter usedPercent={traffic.usedPercent} variant={variant} />}
    </>
  );
  if (variant === "standalone") {
    return (
      <section className={cx("conn-traffic-card", "conn-traffic-card--standalone", className)} aria-label={messages.dashboard.menu.usage}>
        <h2 className="conn-traffic-title">{messages.dashboard.menu.usage}</h2>
        {body}
      </section>
    );
  }
  return <div className={cx("conn-traffic-card", className)}>{body}</div>;
}
