// The widgets every connection page shares.
export { ConnectButton, type ConnectButtonProps } from "./connect-button";
export { ConnectionControls, connectionErrorToastId, firstMemberNode, type ConnectionControlsProps } from "./connection-controls";
export { displayPhase, type DisplayPhase } from "./display-phase";
export { formatBytes, formatDuration, formatRate, latencyTone, type LatencyTone } from "./formats";
export { LatencyButton, LatencyValue, type LatencyButtonProps } from "./latency-button";
export { ModeSelector } from "./mode-selector";
export { NodeIcon } from "./node-icon";
export { nodeFlagPath, nodeRegion, type NodeRegion, type RegionCode } from "./node-region";
export { NodeSummary, nodesFromConnection, type NodeSummaryProps } from "./node-summary";
export { protocolLabel } from "./protocol";
export { connectionStatusText, routeTone, type RouteTone } from "./status-text";
export {
  meterTone,
  resetCountdownText,
  TrafficAllowanceCard,
  TrafficMeter,
  useResetCountdown,
  type MeterTone,
  type TrafficAllowanceCardProps,
  type TrafficMeterProps,
  type TrafficMeterVariant,
} from "./traffic-allowance-card";
