import type { ConnectionIntent } from "@/lib/connection";

export type DisplayPhase = "connected" | "connecting" | "disconnecting" | "disconnected";

/** The phase to show: an operation in progress wins over the snapshot; a loaded profile alone is not a connection. */
export function displayPhase(phase: string, intent: ConnectionIntent): DisplayPhase {
  if (intent === "disconnect") return "disconnecting";
  if (intent === "connect") return "connecting";
  if (phase === "disconnecting") return "disconnecting";
  if (phase === "connecting" || phase === "authorizing") return "connecting";
  if (phase === "connected") return "connected";
  return "disconnected";
}
