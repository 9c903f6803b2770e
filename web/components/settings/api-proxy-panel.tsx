"use client";

import { useCallback, useEffect, useId, useRef, useState } from "react";
import { toast } from "sonner";
import { Dialog, PillButton, SettingsSection, Switch } from "@/components/kit";
import { ApiProxyTexts, type ApiProxyTextKey } from "@/lib/i18n/api-proxy-texts";
import { useI18n } from "@/lib/i18n/locale-provider";
import { middlewareConfig } from "@/lib/middleware/config";
import {
  failureCode,
  failureKey,
  mayStart,
  panelState,
  pillKey,
  stateHint,
  stateTone,
  switchAllowed,
  testAllowed,
  usable,
  validLatency,
  type ApiProxyOperation,
} from "@/lib/settings/api-proxy";
import { configureTransport, transportOp, usesNativeTransport, type TransportStatus } from "@/lib/transport/transport";
import "./settings.css";

const POLL_MS = 5_000;

/** Whether the panel has a transport to show: decided after mount, never while pre-rendered. */
function useNativeTransport(): boolean {
  const [present, setPresent] = useState(false);
  useEffect(() => setPresent(usesNativeTransport()), []);
  return present;
}

function deployment(): { origin: string; map_token: string } {
  const config = middlewareConfig();
  return { origin: config.middlewareUrl, map_token: config.mapToken };
}

const WarningIcon = () => (
  <svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
    <path d="M12 3 2 21h20L12 3Z" strokeLinejoin="round" />
    <path d="M12 10v5M12 18h.01" strokeLinecap="round" />
  </svg>
);

/**
 * The built-in API proxy: its state, the device switch, the latency test and
 * a reload of the service's transport policy. One operation runs at a time;
 * each takes a token, and only the newest token's results are applied.
 */
export function ApiProxyPanel({ onChanged }: { onChanged?: () => void }) {
  const { locale } = useI18n();
  const t = ApiProxyTexts[locale];
  const hintId = useId();

  const [status, setStatus] = useState<TransportStatus | null>(null);
  const [running, setRunning] = useState<ApiProxyOperation | null>(null);
  const [failure, setFailure] = useState<ApiProxyTextKey | null>(null);
  const [latency, setLatency] = useState<number | null>(null);

  // The same values for the asynchronous code, which must not wait for a render.
  const statusRef = useRef<TransportStatus | null>(null);
  const runningRef = useRef<ApiProxyOperation | null>(null);
  const token = useRef(0);
  const mounted = useRef(false);
  const polling = useRef(false);
  const onChangedRef = useRef(onChanged);
  onChangedRef.current = onChanged;

  const applyStatus = useCallback((next: TransportStatus) => {
    const previous = statusRef.current;
    if (!(usable(next) && previous !== null && next.revision === previous.revision)) setLatency(null);
    statusRef.current = next;
    setStatus(next);
  }, []);

  const run = useCallback(
    async (op: ApiProxyOperation) => {
      if (!mounted.current || !usesNativeTransport() || !mayStart(op, runningRef.current)) return;
      const mine = ++token.current;
      const current = () => mounted.current && token.current === mine;
      const remembered = statusRef.current?.revision ?? null;
      runningRef.current = op;
      setRunning(op);
      setFailure(null);
      if (op === "test" || op === "reload") setLatency(null);

      let error: unknown = null;
      let measured: number | null = null;
      try {
        if (op === "load" || op === "reload") {
          if (!statusRef.current) {
            try {
              const first = await transportOp<TransportStatus>("status");
              if (current()) applyStatus(first);
            } catch {
              // the configure below tells what is wrong
            }
          }
          const { origin, map_token } = deployment();
          await configureTransport(origin, map_token, true);
        } else if (op === "test") {
          const reply = await transportOp<{ latency?: unknown }>("test", deployment());
          if (validLatency(reply?.latency)) measured = reply.latency;
          else error = "API_PROXY_TEST_FAILED";
        } else {
          const reply = await transportOp<TransportStatus>("enable", { enabled: op === "enable" });
          if (current() && reply) applyStatus(reply);
        }
      } catch (failed) {
        error = failed;
      }

      let final: TransportStatus | null = null;
      try {
        final = await transportOp<TransportStatus>("status");
      } catch (failed) {
        if (error === null) error = failed;
      }
      if (measured !== null && !(usable(final) && final.revision === remembered)) {
        measured = null;
        error = "API_PROXY_TEST_CANCELLED";
      }

      if (!current()) return;
      if (final) applyStatus(final);
      if (measured !== null) setLatency(measured);
      runningRef.current = null;
      setRunning(null);
      if (error !== null) {
        setFailure(failureKey(failureCode(error), op, final ?? statusRef.current));
        return;
      }
      if (op === "reload" && !final?.cached) toast.success(t.reloaded);
      if (op === "enable" || op === "disable") onChangedRef.current?.();
    },
    [applyStatus, t.reloaded],
  );

  const poll = useCallback(async () => {
    if (!mounted.current || runningRef.current !== null || polling.current || document.hidden) return;
    const at = token.current;
    polling.current = true;
    try {
      const next = await transportOp<TransportStatus>("status");
      if (!mounted.current || token.current !== at || runningRef.current !== null) return;
      if (next.revision !== statusRef.current?.revision) setFailure(null);
      applyStatus(next);
    } catch {
      // The next poll or operation tells.
    } finally {
      polling.current = false;
    }
  }, [applyStatus]);

  useEffect(() => {
    mounted.current = true;
    if (!usesNativeTransport()) {
      return () => {
        mounted.current = false;
      };
    }
    void run("load");
    const timer = window.setInterval(() => void poll(), POLL_MS);
    const onFocus = () => void poll();
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onFocus);
    return () => {
      mounted.current = false;
      // Whatever still runs finds its token void.
      token.current++;
      runningRef.current = null;
      window.clearInterval(timer);
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onFocus);
    };
  }, [run, poll]);

  const state = panelState({ status, running, failure });
  const hint = stateHint(state);
  const tone = stateTone(state);
  const showTest = usable(status);
  const latencyText = running === "test" ? t.testing : latency !== null ? `${latency} ms` : failure !== null ? "—" : t.untested;

  return (
    <div className="api-proxy-panel" data-state={state}>
      <div className="api-proxy-head">
        <div className="api-proxy-label">
          <span>{t.enable}</span>
          <span className="api-proxy-pill" data-tone={tone}>
            {t[pillKey(state, running)]}
          </span>
        </div>
        <Switch
          checked={status?.enabled === true}
          disabled={!switchAllowed({ status, running })}
          aria-label={t.title + " " + t.enable}
          aria-describedby={hintId}
          onCheckedChange={(on) => void run(on ? "enable" : "disable")}
        />
      </div>
      <p id={hintId} className="settings-note">
        {t[hint]}
      </p>
      {showTest && (
        <div className="api-proxy-latency">
          <div className="api-proxy-latency-text">
            <span>{t.latency}</span>
            <span className="settings-value" data-testid="api-proxy-latency">
              {latencyText}
            </span>
          </div>
        </div>
      )}
      <div className="api-proxy-actions">
        {showTest && (
          <PillButton size="sm" disabled={!testAllowed({ status, running })} busy={running === "test"} onClick={() => void run("test")}>
            {t.test}
          </PillButton>
        )}
        <PillButton size="sm" variant="secondary" disabled={running !== null} busy={running === "reload"} onClick={() => void run("reload")}>
          {t.reload}
        </PillButton>
      </div>
      {status?.cached && failure === null && !status.bypassed && <p className="settings-amber">{t.cached}</p>}
      {failure !== null && failure !== hint && (
        <p role="alert" className="settings-alert">
          <WarningIcon />
          <span>{t[failure]}</span>
        </p>
      )}
    </div>
  );
}

/** The panel as a section of the settings page; nothing where the desktop transport is not in use. */
export function ApiProxySection() {
  const { locale } = useI18n();
  const t = ApiProxyTexts[locale];
  if (!useNativeTransport()) return null;
  return (
    <SettingsSection title={t.title} description={t.hint} className="api-proxy-section">
      <ApiProxyPanel />
    </SettingsSection>
  );
}

const ShieldIcon = () => (
  <svg viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
    <path d="M12 3 4 6v6c0 4.5 3.4 8.3 8 9 4.6-.7 8-4.5 8-9V6l-8-3Z" strokeLinejoin="round" />
    <path d="m9 12 2 2 4-4" strokeLinecap="round" strokeLinejoin="round" />
  </svg>
);

/**
 * The panel behind a round button, for the sign-in pages. `onChanged` runs
 * after the proxy was switched on or off, so that the page can reload what
 * depends on the route its requests take.
 */
export function ApiProxyDialog({ onChanged }: { onChanged?: () => void }) {
  const { locale, messages } = useI18n();
  const t = ApiProxyTexts[locale];
  const [open, setOpen] = useState(false);
  if (!useNativeTransport()) return null;
  return (
    <>
      <button type="button" className="round-button" aria-label={t.title} title={t.title} onClick={() => setOpen(true)}>
        <ShieldIcon />
      </button>
      <Dialog open={open} onOpenChange={setOpen} title={t.title} description={t.hint} closeLabel={messages.dashboard.menu.close}>
        {open && <ApiProxyPanel onChanged={onChanged} />}
      </Dialog>
    </>
  );
}
