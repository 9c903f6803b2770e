"use client";

import { notFound } from "next/navigation";
import { useCallback, useEffect, useRef, useState } from "react";
import { meterTone, resetCountdownText, useResetCountdown } from "@/components/connection";
import { LoadFailure } from "@/components/account/load-failure";
import { SignedIn } from "@/components/account/signed-in";
import { PillButton } from "@/components/kit";
import { cx } from "@/components/kit/cx";
import { ErrorTextMapper } from "@/lib/error-text-mapper";
import { useI18n } from "@/lib/i18n/locale-provider";
import { getSubscription, getTrafficLog } from "@/lib/panel/client";
import type { PanelSubscription } from "@/lib/panel/types";
import { useOptionalThemeConfig } from "@/lib/theme/theme-config-provider";
import { formatUsageSize, onlineDevices, trafficRows, usageSums } from "./usage-rules";
import "./usage.css";

type Loaded = { subscription: PanelSubscription | null; log: unknown[] };
type State = { kind: "loading" } | { kind: "failed"; message: string } | ({ kind: "ready" } & Loaded);

/** The route's gate: the framework's not-found document when the deployment hides usage details. */
export function UsagePage() {
  const theme = useOptionalThemeConfig();
  const { messages } = useI18n();
  if (!theme?.isLoaded) return null;
  if (!theme.showUsageDetails) notFound();
  return (
    <SignedIn className="usage-page" testId="usage-page" title={messages.dashboard.usageDetails.title}>
      <UsageDetails showServerRate={theme.showServerRate} threshold={theme.trafficResetBannerThresholdPercent} />
    </SignedIn>
  );
}

function UsageDetails({ showServerRate, threshold }: { showServerRate: boolean; threshold: number }) {
  const { locale, messages } = useI18n();
  const t = messages.dashboard.usageDetails;
  const home = messages.dashboard.home;
  const [state, setState] = useState<State>({ kind: "loading" });
  const generation = useRef(0);

  const load = useCallback(async () => {
    const mine = ++generation.current;
    setState({ kind: "loading" });
    try {
      // Both together, shown only together: never a log beside a missing subscription.
      const [sub, log] = await Promise.all([getSubscription(), getTrafficLog()]);
      if (mine !== generation.current) return;
      setState({ kind: "ready", subscription: sub.data ?? null, log: Array.isArray(log.data) ? log.data : [] });
    } catch (error) {
      if (mine !== generation.current) return;
      const text = ErrorTextMapper(error, locale);
      setState({ kind: "failed", message: text || t.loadFailed });
    }
  }, [locale, t.loadFailed]);

  useEffect(() => {
    void load();
    return () => {
      generation.current++;
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const subscription = state.kind === "ready" ? state.subscription : null;
  const countdown = useResetCountdown(subscription);
  const resetText = resetCountdownText(countdown, locale, messages);

  const header = (
    <header className="usage-header">
      <h1>{t.title}</h1>
      <p>{t.description}</p>
    </header>
  );

  if (state.kind === "loading") {
    return (
      <main className="usage-page" data-testid="usage-page">
        {header}
        <div className="usage-placeholders" role="status" aria-label={t.loading} data-testid="usage-loading">
          <span />
          <span />
          <span />
        </div>
      </main>
    );
  }
  if (state.kind === "failed") {
    return (
      <main className="usage-page" data-testid="usage-page">
        {header}
        <LoadFailure className="usage-panel usage-panel--error" testId="usage-failed" title={t.loadFailed} message={state.message} retry={t.retry} onRetry={() => void load()} />
      </main>
    );
  }

  const record = state.subscription;
  const sums = usageSums(record ?? {});
  const tone = meterTone(sums.percent, threshold);
  const rows = trafficRows(state.log, showServerRate);
  const date = new Intl.DateTimeFormat(locale, { month: "short", day: "numeric" });
  const number = new Intl.NumberFormat(locale, { maximumFractionDigits: 4 });
  const planName = record?.plan?.name || "";
  const expires =
    typeof record?.expired_at === "number" && record.expired_at > 0 ? new Date(record.expired_at * 1000).toLocaleDateString(locale) : home.noExpiry;
  const figures: [string, string, string][] = [
    ["total", home.totalTraffic, formatUsageSize(sums.total)],
    ["used", home.usedTraffic, formatUsageSize(sums.used)],
    ["remaining", home.remainingTraffic, formatUsageSize(sums.remaining)],
    ["plan", home.planName, planName || home.notSubscribed],
    ["expire", home.expireDate, expires],
    ["devices", home.onlineDevices, onlineDevices((record as { alive_ip?: unknown } | null)?.alive_ip, record?.device_limit)],
  ];

  return (
    <main className="usage-page" data-testid="usage-page">
      {header}
      <section className="usage-card" data-testid="usage-main">
        <div className="usage-card-main">
          <div className="usage-plan">
            <span className="usage-plan-name" data-testid="usage-plan">{planName || "-"}</span>
            {resetText !== null && (
              <span className="usage-reset" data-testid="usage-reset">
                {home.nextTrafficReset}: {resetText}
              </span>
            )}
          </div>
          <div className="usage-amount">
            <strong data-testid="usage-used">{formatUsageSize(sums.used)}</strong> <span>/ {formatUsageSize(sums.total)}</span>
          </div>
          <div className={cx("usage-bar", `usage-bar--${tone}`)} data-testid="usage-bar" data-tone={tone}>
            <div style={{ width: sums.percent + "%" }} />
          </div>
          <div className="usage-under">
            <span data-testid="usage-remaining">{formatUsageSize(sums.remaining)}</span>
            <span data-testid="usage-percent">{sums.percent.toFixed(1)}%</span>
          </div>
        </div>
        <dl className="usage-updown">
          <div>
            <dt>{t.upload}</dt>
            <dd data-testid="usage-upload">{formatUsageSize(record?.u)}</dd>
          </div>
          <div>
            <dt>{t.download}</dt>
            <dd data-testid="usage-download">{formatUsageSize(record?.d)}</dd>
          </div>
        </dl>
      </section>

      <dl className="usage-figures" data-testid="usage-figures">
        {figures.map(([id, label, value]) => (
          <div key={id} data-figure={id}>
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>

      <section className="usage-history" aria-labelledby="usage-history-title">
        <div className="usage-history-head">
          <h2 id="usage-history-title">{t.trafficHistory}</h2>
          <PillButton size="sm" variant="secondary" onClick={() => void load()}>
            {t.retry}
          </PillButton>
        </div>
        {rows.length === 0 ? (
          <p className="usage-empty" data-testid="usage-empty">
            {t.noData}
          </p>
        ) : (
          <div className="usage-table-wrap">
            <table className="usage-table" data-testid="usage-table">
              <thead>
                <tr>
                  <th>{t.recordDate}</th>
                  <th>{showServerRate ? t.actualUpload : t.upload}</th>
                  <th>{showServerRate ? t.actualDownload : t.download}</th>
                  {showServerRate && <th>{t.serverRate}</th>}
                  <th>{t.deductedTraffic}</th>
                </tr>
              </thead>
              <tbody>
                {rows.map((row, i) => (
                  <tr key={i}>
                    <td>{date.format(new Date(row.recordAt * 1000))}</td>
                    <td>{formatUsageSize(row.upload)}</td>
                    <td>{formatUsageSize(row.download)}</td>
                    {showServerRate && <td>×{number.format(row.rate)}</td>}
                    <td>{formatUsageSize(row.deducted)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </section>
    </main>
  );
}
