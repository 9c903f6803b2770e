"use client";

import { SegmentedControl } from "@/components/kit";
import { cx } from "@/components/kit/cx";
import { useConnection, useConnectionStore, type ProxyMode } from "@/lib/connection";
import { useI18n } from "@/lib/i18n/locale-provider";
import "./connection.css";

/** Rules, Global or Direct routing. */
export function ModeSelector({ className }: { className?: string }) {
  const { messages } = useI18n();
  const store = useConnection();
  const mode = useConnectionStore((s) => s.snapshot.mode);
  const busy = useConnectionStore((s) => s.busy);
  const t = messages.dashboard.connect;
  return (
    <SegmentedControl<ProxyMode>
      block
      className={cx("conn-mode", className)}
      value={mode as ProxyMode}
      disabled={busy}
      aria-label={t.proxyRules + " / " + t.proxyGlobal + " / " + t.proxyDirect}
      options={[
        { value: "rule", label: t.proxyRules },
        { value: "global", label: t.proxyGlobal },
        { value: "direct", label: t.proxyDirect },
      ]}
      onValueChange={(next) => void store.mode(next)}
    />
  );
}
