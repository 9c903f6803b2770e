// The connection side of the web UI: the store that drives the core through the
// back end, its persisted preferences and recent nodes, and the traffic functions.
export { callCore, connectionErrorText } from "./call-core";
export {
  ConnectionPreferences,
  defaultConnectionPreferences,
  parseConnectionPreferences,
  useConnectionPreferences,
  type ConnectionLayout,
  type ConnectionPreferencesState,
} from "./preferences";
export { pickRecentNodes, readRecentNodes, rememberRecentNode } from "./recent-nodes";
export {
  connectionStore,
  ConnectionStoreContext,
  createConnectionStore,
  networkChoices,
  ownerDigest,
  useConnection,
  useConnectionStore,
  type ConnectionIntent,
  type ConnectionState,
  type ConnectionStore,
  type HistorySample,
  type Latency,
  type NetworkChoices,
  type SubscriptionChoice,
  type TrafficSlice,
} from "./store";
export type { SubscriptionLookup } from "./subscription-lookup";
export { quotaFromSubscription, resetCountdown, type Quota, type QuotaSource, type ResetCountdown, type ResetSource } from "./traffic";
export * from "./types";
