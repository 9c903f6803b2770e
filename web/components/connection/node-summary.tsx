"use client";

import Link from "next/link";
import type { ReactNode } from "react";
import { Spinner } from "@/components/kit";
import { cx } from "@/components/kit/cx";
import { useConnectionStore } from "@/lib/connection";
import { ConnectionTexts } from "@/lib/i18n/connection-texts";
import { useI18n } from "@/lib/i18n/locale-provider";
import { ChevronRightIcon, ShieldIcon } from "./icons";
import { LatencyButton, LatencyValue } from "./latency-button";
import { NodeIcon } from "./node-icon";
import { protocolLabel } from "./protocol";
import { connectionStatusText, routeTone } from "./status-text";
import "./connection.css";

export const nodesFromConnection = "/dashboard/nodes/?from=connection";

export interface NodeSummaryProps {
  compact?: boolean;
  /** The caller's own line under the node's name, in place of protocol and latency. */
  statusLine?: ReactNode;
  className?: string;
}

/** The chosen node: a way to the node list, its protocol and last latency, and a latency test. */
export function NodeSummary({ compact = false, statusLine, className }: NodeSummaryProps) {
  const { locale, messages } = useI18n();
  const snapshot = useConnectionStore((s) => s.snapshot);
  const intent = useConnectionStore((s) => s.connectionIntent);
  const selected = snapshot.selected;
  const latency = useConnectionStore((s) => (selected ? s.latencies[selected] : undefined));
  const node = snapshot.profile?.nodes.find((n) => n.name === selected);
  const protocol = node ? protocolLabel(node.kind) : "";

  let line: ReactNode = statusLine;
  if (line === undefined) {
    if (compact && !protocol && latency === undefined) {
      const tone = routeTone(snapshot, intent);
      line = (
        <span className={cx("conn-status-line", `conn-tone--${tone}`)}>
          {tone === "transition" ? <Spinner /> : <ShieldIcon />}
          <span>{connectionStatusText(snapshot, intent, ConnectionTexts[locale], messages)}</span>
        </span>
      );
    } else if (protocol || latency !== undefined) {
      line = (
        <span className="conn-node-meta">
          {protocol && <span>{protocol}</span>}
          {protocol && latency !== undefined && <span aria-hidden="true">·</span>}
          {latency !== undefined && <LatencyValue latency={latency} timeoutText={messages.dashboard.nodes.timeout} />}
        </span>
      );
    }
  }

  return (
    <div className={cx("conn-node-summary", compact && "conn-node-summary--compact", className)}>
      <Link href={nodesFromConnection} className="conn-node-link">
        <NodeIcon name={selected} size={compact ? 28 : 36} />
        <span className="conn-node-text">
          <span className="conn-node-name">{selected || messages.dashboard.connect.selectNode}</span>
          {line}
        </span>
        <ChevronRightIcon />
      </Link>
      {(!compact || selected) && <LatencyButton />}
    </div>
  );
}
