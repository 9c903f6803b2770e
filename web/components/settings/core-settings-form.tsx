"use client";

import { useCallback, useEffect, useId, useRef, useState } from "react";
import { PillButton, Select, SettingsRow, Switch, TextArea, TextField } from "@/components/kit";
import { callCore, useConnectionStore } from "@/lib/connection";
import { errorMessage } from "@/lib/error-text-mapper";
import { useI18n } from "@/lib/i18n/locale-provider";
import { SettingsTexts } from "@/lib/i18n/settings-texts";
import { inDesktopShell, usePlatform } from "@/lib/native-bridge";
import {
  coreLogLevels,
  delayTimeouts,
  dnsModes,
  formLocked,
  listTexts,
  mtuFromField,
  rangesValid,
  settingsFromReply,
  settingsToSave,
  tunStacks,
  type CoreSettings,
  type DnsListField,
  type DnsListTexts,
} from "@/lib/settings/core-settings";
import { useCompactSettings } from "./use-compact-settings";
import "./settings.css";

const listRows: readonly { field: DnsListField; label: "nameserver" | "bootstrap" | "proxyDns" | "directDns" }[] = [
  { field: "nameserver", label: "nameserver" },
  { field: "bootstrap", label: "bootstrap" },
  { field: "proxy_nameserver", label: "proxyDns" },
  { field: "direct_nameserver", label: "directDns" },
];

/** Five rows and a short block, in the form's rhythm, while the stored settings are read. */
function FormPlaceholder({ label }: { label: string }) {
  return (
    <div className="settings-placeholder" role="status" aria-busy="true" aria-label={label}>
      {[0, 1, 2, 3, 4].map((row) => (
        <div key={row} className="settings-placeholder-row">
          <span className="settings-skeleton settings-skeleton--label" />
          <span className="settings-skeleton settings-skeleton--control" />
        </div>
      ))}
      <span className="settings-skeleton settings-skeleton--block" />
    </div>
  );
}

/** The TUN, DNS and probe settings of the core, read and saved through the back end. */
export function CoreSettingsForm() {
  const { locale } = useI18n();
  const t = SettingsTexts[locale];
  const platform = usePlatform();
  const compact = useCompactSettings();
  const busy = useConnectionStore((s) => s.busy);
  const phase = useConnectionStore((s) => s.snapshot.phase);
  const ids = useId();

  const [loaded, setLoaded] = useState<CoreSettings | null>(null);
  const [record, setRecord] = useState<CoreSettings | null>(null);
  const [mtuText, setMtuText] = useState("");
  const [lists, setLists] = useState<DnsListTexts>({ nameserver: "", bootstrap: "", proxy_nameserver: "", direct_nameserver: "" });
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  const [saved, setSaved] = useState(false);
  const [bridge, setBridge] = useState(false);
  // Replies that come back after the page was left are dropped.
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const take = useCallback((reply: unknown) => {
    const next = settingsFromReply(reply);
    setLoaded(next);
    setRecord(next);
    setMtuText(String(next.mtu ?? ""));
    setLists(listTexts(next.dns));
  }, []);

  const load = useCallback(async () => {
    setLoading(true);
    setError("");
    const present = inDesktopShell();
    setBridge(present);
    if (present) {
      try {
        const reply = await callCore<CoreSettings>("settings");
        if (alive.current) take(reply);
      } catch (failure) {
        if (alive.current) setError(errorMessage(failure));
      }
    }
    if (alive.current) setLoading(false);
  }, [take]);

  useEffect(() => {
    void load();
  }, [load]);

  const locked = formLocked({ saving, busy, phase });

  const edit = (patch: Partial<CoreSettings>) => {
    setSaved(false);
    setRecord((r) => (r ? { ...r, ...patch } : r));
  };
  const editDns = (patch: Partial<CoreSettings["dns"]>) => {
    setSaved(false);
    setRecord((r) => (r ? { ...r, dns: { ...r.dns, ...patch } } : r));
  };

  const save = async () => {
    if (!loaded || !record || locked) return;
    const edited = { ...record, mtu: mtuFromField(mtuText) };
    if (!rangesValid(edited)) {
      setSaved(false);
      setError(t.invalid);
      return;
    }
    setSaving(true);
    setError("");
    setSaved(false);
    try {
      const value = settingsToSave(loaded, edited, lists);
      const reply = await callCore<CoreSettings>("save-settings", { value: JSON.stringify(value) });
      if (!alive.current) return;
      take(reply);
      setSaved(true);
    } catch (failure) {
      if (alive.current) setError(errorMessage(failure));
    } finally {
      if (alive.current) setSaving(false);
    }
  };

  if (loading) return <FormPlaceholder label={t.loading} />;
  if (!bridge) return <p className="settings-note">{t.desktop}</p>;
  if (!record) {
    return (
      <div className="settings-load-failed">
        <p role="alert" className="settings-alert">
          {error}
        </p>
        <button type="button" className="settings-link" onClick={() => void load()}>
          {t.retry}
        </button>
      </div>
    );
  }

  const rowLayout = compact ? "stacked" : "below";
  // A switch keeps its place beside the label in the compact form too: stretched it reads as a bar.
  const switchLayout = "trailing";
  const timeouts = delayTimeouts.includes(record.delay_timeout) ? delayTimeouts : [...delayTimeouts, record.delay_timeout].sort((a, b) => a - b);
  const id = (name: string) => `${ids}-${name}`;

  return (
    <form
      className="settings-core-form"
      // The form checks its ranges itself and says so in its own words.
      noValidate
      aria-busy={saving || undefined}
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      <SettingsRow label={t.stack} layout={rowLayout} htmlFor={platform === "android" ? undefined : id("stack")}>
        {platform === "android" ? (
          <span className="settings-fixed-value">gVisor</span>
        ) : (
          <Select
            id={id("stack")}
            value={record.stack}
            disabled={locked}
            onValueChange={(stack) => edit({ stack })}
            options={tunStacks.map((s) => ({ value: s, label: s }))}
          />
        )}
      </SettingsRow>
      <SettingsRow label={t.mtu} layout={rowLayout} htmlFor={id("mtu")}>
        <TextField
          id={id("mtu")}
          type="number"
          inputMode="numeric"
          min={1280}
          max={9000}
          step={1}
          value={mtuText}
          disabled={locked}
          onChange={(event) => {
            setSaved(false);
            setMtuText(event.target.value);
          }}
        />
      </SettingsRow>
      <SettingsRow label={t.ipv6} layout={switchLayout} htmlFor={id("ipv6")}>
        <Switch id={id("ipv6")} checked={record.ipv6 === true} disabled={locked} onCheckedChange={(ipv6) => edit({ ipv6 })} />
      </SettingsRow>
      <SettingsRow label={t.logLevel} layout={rowLayout} htmlFor={id("log")}>
        <Select
          id={id("log")}
          value={record.log_level}
          disabled={locked}
          onValueChange={(log_level) => edit({ log_level })}
          options={coreLogLevels.map((level) => ({ value: level, label: level }))}
        />
      </SettingsRow>
      <SettingsRow label={t.timeout} layout={rowLayout} htmlFor={id("timeout")}>
        <Select
          id={id("timeout")}
          value={String(record.delay_timeout)}
          disabled={locked}
          onValueChange={(value) => edit({ delay_timeout: Number(value) })}
          options={timeouts.map((ms) => ({ value: String(ms), label: `${ms} ms` }))}
        />
      </SettingsRow>
      <SettingsRow label={t.customDns} description={t.customDnsToggleHint} layout={switchLayout} htmlFor={id("custom")}>
        <Switch id={id("custom")} checked={record.dns.custom === true} disabled={locked} onCheckedChange={(custom) => editDns({ custom })} />
      </SettingsRow>
      {record.dns.custom === true && (
        <div className="settings-dns-fields">
          <p className="settings-note">{t.customDnsHint}</p>
          <SettingsRow label={t.dnsMode} layout={rowLayout} htmlFor={id("dns-mode")}>
            <Select
              id={id("dns-mode")}
              value={record.dns.mode}
              disabled={locked}
              onValueChange={(mode) => editDns({ mode })}
              options={dnsModes.map((m) => ({ value: m.value, label: m.label }))}
            />
          </SettingsRow>
          {listRows.map(({ field, label }) => (
            <TextArea
              key={field}
              label={t[label]}
              rows={3}
              className="settings-dns-list"
              spellCheck={false}
              autoCapitalize="off"
              autoCorrect="off"
              autoComplete="off"
              value={lists[field]}
              disabled={locked}
              onChange={(event) => {
                const text = event.target.value;
                setSaved(false);
                setLists((l) => ({ ...l, [field]: text }));
              }}
            />
          ))}
        </div>
      )}
      <p className="settings-note">{t.dnsManaged}</p>
      {error !== "" && (
        <p role="alert" className="settings-alert">
          {error}
        </p>
      )}
      {saved && (
        <p role="status" className="settings-saved">
          {t.saved}
        </p>
      )}
      <div className="settings-form-actions">
        <PillButton type="submit" disabled={locked} busy={saving}>
          {saving ? t.saving : t.save}
        </PillButton>
      </div>
    </form>
  );
}
