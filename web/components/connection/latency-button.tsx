"use client";

import { cx } from "@/components/kit/cx";
import { Spinner } from "@/components/kit";
import { useConnection, useConnectionStore, type Latency } from "@/lib/connection";
import { ConnectionTexts } from "@/lib/i18n/connection-texts";
import { useI18n } from "@/lib/i18n/locale-provider";
import { latencyTone } from "./formats";
import { GaugeIcon, StopIcon } from "./icons";
import "./connection.css";

/** A latency as shown: the number and " ms", or the time-out text. */
export function LatencyValue({ latency, timeoutText }: { latency: Latency; timeoutText: string }) {
  return <span className={cx("conn-latency", `conn-latency--${latencyTone(latency)}`)}>{latency === "timeout" ? timeoutText : latency + " ms"}</span>;
}

export interface LatencyButtonProps {
  /** The node to test; the chosen node when not given. */
  node?: string;
  /** Show text beside the icon (the last result, or what a press does). */
  withText?: boolean;
  className?: string;
}

/** Tests one node's latency, or stops the test that runs for it. */
export function LatencyButton({ node, withText = false, className }: LatencyButtonProps) {
  const { locale, messages } = useI18n();
  const store = useConnection();
  const selected = useConnectionStore((s) => s.snapshot.selected);
  const target = node ?? selected;
  const testing = useConnectionStore((s) => (target ? s.testing.includes(target) : false));
  const latency = useConnectionStore((s) => (target ? s.latencies[target] : undefined));
  const busy = useConnectionStore((s) => s.busy);
  const action = testing ? ConnectionTexts[locale].stopTesting : messages.dashboard.nodes.testLatency;
  return (
    <button
      type="button"
      className={cx("conn-latency-button", withText && "conn-latency-button--text", className)}
      disabled={!target || (busy && !testing)}
      aria-label={action}
      title={action}
      data-testing={testing || undefined}
      onClick={() => (testing ? store.cancelTest() : void store.test([target]))}
    >
      {testing ? (
        <>
          <Spinner className="conn-latency-spinner" />
          <StopIcon />
        </>
      ) : (
        <GaugeIcon />
      )}
      {withText &&
        (testing || latency === undefined ? (
          <span>{action}</span>
        ) : (
          <LatencyValue latency={latency} timeoutText={messages.dashboard.nodes.timeout} />
        ))}
    </button>
  );
}
