"use client";

import { useRef, useState } from "react";
import { Badge, PillButton, Switch } from "@/components/kit";
import { cx } from "@/components/kit/cx";
import { connectionStatusText, formatBytes, formatRate, routeTone } from "@/components/connection";
import { useConnection, useConnectionPreferences, useConnectionStore } from "@/lib/connection";
import { ConnectionTexts } from "@/lib/i18n/connection-texts";
import { useI18n } from "@/lib/i18n/locale-provider";
import { fillText } from "@/lib/i18n/locales";
import { ErrorTextMapper } from "@/lib/error-text-mapper";
import { inDesktopShell } from "@/lib/native-bridge";
import { Chart } from "./chart";
import { diagnosisServices, useDiagnosis } from "./use-diagnosis";
import { maskIp } from "./mask-ip";
import { formatDuration } from "@/components/connection";
import Link from "next/link";

const NONE = "–";

/** "Security status": green when connected, amber in a transition, red otherwise. */
export function StatusBanner({ className }: { className?: string }) {
  const { locale, messages } = useI18n();
  const snapshot = useConnectionStore((s) => s.snapshot);
  const intent = useConnectionStore((s) => s.connectionIntent);
  const tone = routeTone(snapshot, intent);
  const colour = tone === "transition" ? "amber" : tone === "off" ? "red" : "green";
  return (
    <section className={cx("home-status", `home-status--${colour}`, className)} data-tone={colour} data-testid="status-banner">
      <span className="home-status-title">{messages.dashboard.connect.safetyStatus}</span>
      <span className="home-status-text">{connectionStatusText(snapshot, intent, ConnectionTexts[locale], messages)}</span>
    </section>
  );
}

/** The current upload and download rates over a faint chart of the session's samples. */
export function RateChips({ className }: { className?: string }) {
  const { locale } = useI18n();
  const t = ConnectionTexts[locale];
  const snapshot = useConnectionStore((s) => s.snapshot);
  const history = useConnectionStore((s) => s.history);
  const available = snapshot.stats?.traffic_available !== false;
  const session = snapshot.stats?.session_id ?? "";
  const chips = [
    { key: "upload", label: t.upload, value: snapshot.upload, series: history.map((h) => h.upload) },
    { key: "download", label: t.download, value: snapshot.download, series: history.map((h) => h.download) },
  ];
  return (
    <div className={cx("home-rates", className)} data-testid="rate-chips">
      {chips.map((c) => (
        <div key={c.key} className="home-rate" data-rate={c.key}>
          {c.series.length > 0 && <Chart values={c.series} height={40} drawnKey={"rate-" + c.key + "-" + session} className="home-rate-chart" />}
          <span className="home-rate-label">{c.label}</span>
          <strong className="home-rate-value">{available ? formatRate(c.value) : NONE}</strong>
        </div>
      ))}
    </div>
  );
}

function CopyValue({ value, label }: { value: string | null; label: string }) {
  const { locale } = useI18n();
  const t = ConnectionTexts[locale];
  const copying = useRef(false);
  const [note, setNote] = useState<string | null>(null);
  const copy = async () => {
    if (!value || copying.current) return;
    copying.current = true;
    try {
      await navigator.clipboard.writeText(value);
      setNote(t.copied);
    } catch {
      setNote(t.copyFailed);
    } finally {
      copying.current = false;
    }
  };
  return (
    <div className="home-copy">
      <span className="home-copy-label">{label}</span>
      <span className="home-copy-value">{value ?? t.unavailable}</span>
      <button type="button" className="home-copy-button" onClick={() => void copy()} disabled={!value} aria-label={t.copy + " " + label}>
        {t.copy}
      </button>
      {note && (
        <span className="home-copy-note" role="status">
          {note}
        </span>
      )}
    </div>
  );
}

/** "LAN proxy": the switch, the LAN address and port with copy buttons, and whether other devices can use it. */
export function LanCard({ reply, onChanged }: { reply: { lan_ip?: string | null; allow_lan?: boolean } | null; onChanged: () => void }) {
  const { locale } = useI18n();
  const t = ConnectionTexts[locale];
  const store = useConnection();
  const snapshot = useConnectionStore((s) => s.snapshot);
  const busy = useConnectionStore((s) => s.busy);
  const intent = useConnectionStore((s) => s.connectionIntent);
  const connected = snapshot.phase === "connected";
  const shell = inDesktopShell();
  const lanIp = snapshot.stats?.lan_ip || reply?.lan_ip || null;
  const allowed = snapshot.stats?.allow_lan ?? reply?.allow_lan ?? false;
  const port = snapshot.stats?.proxy_port ?? null;
  const ready = allowed && connected && !!port && !!lanIp;
  const transition = intent !== null || snapshot.phase === "connecting" || snapshot.phase === "disconnecting";
  const toggle = async (on: boolean) => {
    await store.setLan(on);
    if (!store.getState().error) onChanged();
  };
  return (
    <section className="home-card" aria-label={t.lan} data-testid="lan-card">
      <div className="home-card-title-row">
        <h2 className="home-card-title">{t.lan}</h2>
        <Switch checked={allowed} disabled={!shell || busy || transition} onCheckedChange={(on) => void toggle(on)} aria-label={t.lan} />
      </div>
      <p className="home-card-hint">{shell ? t.lanHint : t.desktop}</p>
      <CopyValue value={lanIp} label={t.lanIp} />
      {connected && <CopyValue value={port ? String(port) : null} label={t.proxyPort} />}
      <p className={cx("home-lan-state", ready && "home-lan-state--ready")} data-testid="lan-state">
        {ready ? t.lanSharingReady : allowed ? t.lanSharingWaiting : t.lanSharingOff}
      </p>
    </section>
  );
}

/** "Memory": the app's and the core's share, with placeholders while a value is unknown. */
export function MemoryCard() {
  const { locale } = useI18n();
  const t = ConnectionTexts[locale];
  const snapshot = useConnectionStore((s) => s.snapshot);
  const stats = snapshot.stats ?? {};
  const running = stats.core_running ?? snapshot.phase === "connected";
  const app = typeof stats.app_memory === "number" ? stats.app_memory : null;
  const core = running && typeof stats.core_memory === "number" ? stats.core_memory : null;
  const complete = app !== null && (!running || core !== null);
  const sum = (app ?? 0) + (core ?? 0);
  return (
    <section className="home-card" aria-label={t.memory} data-testid="memory-card">
      <h2 className="home-card-title">{t.memory}</h2>
      {complete ? (
        <>
          <strong className="home-big">{formatBytes(sum)}</strong>
          <div className="home-memory-bar" aria-hidden="true">
            <span style={{ width: sum > 0 ? `${((app ?? 0) / sum) * 100}%` : "100%" }} />
          </div>
        </>
      ) : (
        <span className="home-placeholder home-placeholder--big" />
      )}
      <dl className="home-pairs">
        <div>
          <dt>{t.appMemory}</dt>
          <dd>{app !== null ? formatBytes(app) : <span className="home-placeholder" />}</dd>
        </div>
        <div>
          <dt>{t.coreMemory}</dt>
          <dd>{!running ? t.coreStopped : core !== null ? formatBytes(core) : <span className="home-placeholder" />}</dd>
        </div>
      </dl>
    </section>
  );
}

/** "Live connections": the count, its chart and peak, and the way to the list. */
export function LiveConnectionsCard() {
  const { locale } = useI18n();
  const t = ConnectionTexts[locale];
  const snapshot = useConnectionStore((s) => s.snapshot);
  const history = useConnectionStore((s) => s.history);
  const connected = snapshot.phase === "connected";
  const count = snapshot.stats?.active_connections;
  const known = typeof count === "number";
  const peak = known ? Math.max(count, ...history.map((h) => h.connections)) : 0;
  return (
    <Link href="/dashboard/connections/" className="home-card home-card--link" data-testid="live-connections-card">
      <div className="home-card-title-row">
        <h2 className="home-card-title">{t.connections}</h2>
        {connected && known && <Badge tone="success">{t.live}</Badge>}
      </div>
      {connected && known ? (
        <>
          <strong className="home-big">{count}</strong>
          {history.length >= 2 && <Chart values={history.map((h) => h.connections)} height={48} fill />}
          <p className="home-card-hint">{t.connectionsHint}</p>
          <p className="home-card-hint">
            {t.peak}: {peak}
          </p>
        </>
      ) : (
        <p className="home-card-hint">{connected ? t.loading : t.trafficOffline}</p>
      )}
    </Link>
  );
}

/** "Upload" or "Download": the rate, its chart, peak and total. */
export function TrafficCard({ direction }: { direction: "upload" | "download" }) {
  const { locale } = useI18n();
  const t = ConnectionTexts[locale];
  const snapshot = useConnectionStore((s) => s.snapshot);
  const history = useConnectionStore((s) => s.history);
  const connected = snapshot.phase === "connected";
  const stats = snapshot.stats ?? {};
  const series = history.map((h) => h[direction]);
  const peak = direction === "upload" ? stats.peak_up : stats.peak_down;
  const total = direction === "upload" ? stats.upload_total : stats.download_total;
  const available = stats.traffic_available !== false;
  return (
    <section className="home-card" aria-label={t[direction]} data-testid={"traffic-" + direction}>
      <h2 className="home-card-title">{t[direction]}</h2>
      {connected ? (
        <>
          <strong className="home-big">{available ? formatRate(snapshot[direction]) : NONE}</strong>
          {series.length >= 2 ? <Chart values={series} height={56} fill /> : <p className="home-card-hint">{t.noSamples}</p>}
          <dl className="home-pairs">
            <div>
              <dt>{t.peak}</dt>
              <dd>{typeof peak === "number" ? formatRate(peak) : t.loading}</dd>
            </div>
            <div>
              <dt>{t.total}</dt>
              <dd>{typeof total === "number" ? formatBytes(total) : t.loading}</dd>
            </div>
          </dl>
        </>
      ) : (
        <p className="home-card-hint">{t.trafficOffline}</p>
      )}
    </section>
  );
}

/** The strip of exit address (masked until shown), uptime and organisation. */
export function ExitStrip({ diagnosis }: { diagnosis: ReturnType<typeof useDiagnosis> }) {
  const { locale } = useI18n();
  const t = ConnectionTexts[locale];
  const uptime = useConnectionStore((s) => s.snapshot.stats?.uptime);
  const [visible, setVisible] = useState(false);
  const ip = diagnosis.result?.ip || null;
  const organization = diagnosis.result?.organization || null;
  return (
    <section className="home-strip" data-testid="exit-strip">
      <div>
        <span className="home-strip-label">{t.exitIp}</span>
        <strong className="home-strip-value" data-testid="exit-ip">
          {ip ? (visible ? ip : maskIp(ip)) : t.unavailable}
        </strong>
        <button type="button" className="home-copy-button" onClick={() => setVisible((v) => !v)} disabled={!ip}>
          {visible ? t.hideIp : t.showIp}
        </button>
      </div>
      <div>
        <span className="home-strip-label">{t.uptime}</span>
        <strong className="home-strip-value">{formatDuration(uptime)}</strong>
      </div>
      {organization && (
        <div>
          <span className="home-strip-label">{t.organization}</span>
          <strong className="home-strip-value">{organization}</strong>
        </div>
      )}
    </section>
  );
}

const statusKey = { reachable: "reachable", restricted: "restricted", failed: "failed" } as const;

/** "Service reachability": the diagnosis run, the four services and its details. */
export function DiagnosisCard({ diagnosis }: { diagnosis: ReturnType<typeof useDiagnosis> }) {
  const { locale } = useI18n();
  const t = ConnectionTexts[locale];
  const snapshot = useConnectionStore((s) => s.snapshot);
  const intent = useConnectionStore((s) => s.connectionIntent);
  const [details, setDetails] = useState(false);
  const connected = diagnosis.connected;
  const transition = intent !== null;
  const services = diagnosis.result?.services ?? [];
  const reachable = diagnosisServices.filter((s) => services.find((x) => x.name === s.name)?.status === "reachable").length;
  const statusLine = !connected
    ? t.connectFirst
    : diagnosis.running
      ? t.loading
      : diagnosis.error
        ? t.failed
        : diagnosis.result
          ? fillText(t.servicesReachable, { count: reachable, total: diagnosisServices.length })
          : t.notChecked;
  const showServices = diagnosis.running || (diagnosis.result !== null && !diagnosis.error);
  const provided = (v: unknown) => (v === null || v === undefined || v === "" ? t.notProvided : String(v));
  return (
    <section className="home-card home-card--wide" aria-label={t.services} data-testid="diagnosis-card">
      <div className="home-card-title-row">
        <h2 className="home-card-title">{t.services}</h2>
        <PillButton size="sm" variant="secondary" disabled={!connected || transition || diagnosis.running} busy={diagnosis.running} onClick={() => diagnosis.run()}>
          {diagnosis.running ? t.loading : diagnosis.error ? t.retry : t.diagnose}
        </PillButton>
      </div>
      <p className="home-card-hint" data-testid="diagnosis-status">
        {statusLine}
      </p>
      <ul className="home-services">
        {diagnosisServices.map((s) => {
          const entry = services.find((x) => x.name === s.name);
          const status = entry ? (statusKey[entry.status as keyof typeof statusKey] ?? "failed") : null;
          return (
            <li key={s.name} className="home-service" data-service={s.name}>
              <img src={`/brands/${s.name}.svg`} alt="" width={20} height={20} />
              <span className="home-service-name">{s.label}</span>
              {showServices && (
                <>
                  <span className={cx("home-service-status", status && `home-service-status--${status}`)}>{status ? t[status] : t.notChecked}</span>
                  <span className="home-service-latency">{typeof entry?.latency === "number" ? entry.latency + " ms" : "—"}</span>
                </>
              )}
            </li>
          );
        })}
      </ul>
      {diagnosis.error && <p className="home-error">{ErrorTextMapper(diagnosis.error, locale)}</p>}
      <button type="button" className="home-details-toggle" aria-expanded={details} onClick={() => setDetails((d) => !d)}>
        {t.diagnosticDetails}
      </button>
      {details && (
        <div className="home-details">
          <p className="home-card-hint">{t.diagnosticsHint}</p>
          <dl className="home-pairs">
            <div>
              <dt>{t.networkType}</dt>
              <dd>{provided(diagnosis.result?.network_type)}</dd>
            </div>
            <div>
              <dt>{t.quality}</dt>
              <dd>{provided(diagnosis.result?.quality)}</dd>
            </div>
            <div>
              <dt>{t.recentRequests}</dt>
              <dd>{provided(snapshot.stats?.recent_requests)}</dd>
            </div>
            <div>
              <dt>{t.dnsQueries}</dt>
              <dd>{provided(snapshot.stats?.dns_queries)}</dd>
            </div>
          </dl>
        </div>
      )}
    </section>
  );
}

/** "Network": the mode, the system proxy and TUN switches (Windows and macOS), and the connection controls. */
export function NetworkSwitches({ platform }: { platform: string | null }) {
  const { locale } = useI18n();
  const t = ConnectionTexts[locale];
  const store = useConnection();
  const systemProxyEnabled = useConnectionPreferences((p) => p.systemProxyEnabled);
  const tunEnabled = useConnectionPreferences((p) => p.tunEnabled);
  const busy = useConnectionStore((s) => s.busy);
  const intent = useConnectionStore((s) => s.connectionIntent);
  const phase = useConnectionStore((s) => s.snapshot.phase);
  const disabled = busy || intent !== null || phase === "connecting" || phase === "disconnecting" || !inDesktopShell();
  if (platform !== "windows" && platform !== "macos") return null;
  return (
    <div className="home-switches">
      <label className="home-switch-row">
        <span>{t.systemProxy}</span>
        <Switch checked={systemProxyEnabled} disabled={disabled} onCheckedChange={(on) => void store.setSystemProxy(on)} aria-label={t.systemProxy} />
      </label>
      <label className="home-switch-row">
        <span>{t.tun}</span>
        <Switch checked={tunEnabled} disabled={disabled} onCheckedChange={(on) => void store.setTun(on)} aria-label={t.tun} />
      </label>
    </div>
  );
}
