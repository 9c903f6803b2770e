"use client";

import { PillButton, Spinner } from "@/components/kit";
import { cx } from "@/components/kit/cx";
import { useConnection, useConnectionStore } from "@/lib/connection";
import { ConnectionTexts } from "@/lib/i18n/connection-texts";
import { useI18n } from "@/lib/i18n/locale-provider";
import { displayPhase } from "./display-phase";
import { CheckIcon, PowerIcon } from "./icons";
import "./connection.css";

export interface ConnectButtonProps {
  compact?: boolean;
  /** Label the disconnected button with the action ("Connect") rather than the state. */
  showConnectAction?: boolean;
  className?: string;
}

/** Connects or disconnects; its label and colour tell the connection's state. */
export function ConnectButton({ compact = false, showConnectAction = false, className }: ConnectButtonProps) {
  const { locale, messages } = useI18n();
  const store = useConnection();
  const phase = useConnectionStore((s) => s.snapshot.phase);
  const intent = useConnectionStore((s) => s.connectionIntent);
  const busy = useConnectionStore((s) => s.busy);
  const modeChanging = useConnectionStore((s) => s.modeChanging);
  const shown = displayPhase(phase, intent);
  const transition = shown === "connecting" || shown === "disconnecting";
  const connect = messages.dashboard.connect;
  const label =
    shown === "connected"
      ? connect.connected
      : shown === "connecting"
        ? connect.connecting
        : shown === "disconnecting"
          ? connect.disconnecting
          : showConnectAction
            ? ConnectionTexts[locale].connectAction
            : connect.disconnected;
  const icon = transition ? <Spinner /> : shown === "connected" ? <CheckIcon /> : <PowerIcon />;
  return (
    <PillButton
      size={compact ? "md" : "lg"}
      className={cx("conn-button", `conn-button--${shown}`, modeChanging && !transition && "conn-button--steady", className)}
      data-phase={shown}
      disabled={busy || transition}
      aria-busy={transition || undefined}
      icon={icon}
      onClick={() => void store.toggle()}
    >
      {label}
    </PillButton>
  );
}
