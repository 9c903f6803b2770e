import type { ConnectionIntent, CoreStatus } from "@/lib/connection";
import type { AppTextsShape } from "@/lib/i18n/app-texts";
import type { ConnectionTextsShape } from "@/lib/i18n/connection-texts";
import { displayPhase } from "./display-phase";

export type RouteTone = "off" | "transition" | "unrouted" | "routed";

/** How the connection stands, for colours: off, changing, up without routing, or routing traffic. */
export function routeTone(snapshot: CoreStatus, intent: ConnectionIntent): RouteTone {
  const shown = displayPhase(snapshot.phase, intent);
  if (shown === "connecting" || shown === "disconnecting") return "transition";
  if (shown === "disconnected") return "off";
  return snapshot.tun || snapshot.system_proxy ? "routed" : "unrouted";
}

/** The connection's state in words. */
export function connectionStatusText(snapshot: CoreStatus, intent: ConnectionIntent, texts: ConnectionTextsShape, app: AppTextsShape): string {
  const connect = app.dashboard.connect;
  switch (routeTone(snapshot, intent)) {
    case "routed":
      if (snapshot.mode === "direct") return connect.proxyDirect;
      return (
        (snapshot.tun ? texts.tunReady : texts.proxyReady) +
        " · " +
        (snapshot.connectivity === "reachable" ? texts.connectivityPassed : texts.connectivityPending)
      );
    case "unrouted":
      return texts.coreOnly;
    case "transition":
      return displayPhase(snapshot.phase, intent) === "disconnecting" ? connect.disconnectingSecure : connect.connectingSecure;
    default:
      return connect.disconnectedUnsafe;
  }
}
