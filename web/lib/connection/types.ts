// The back end's status snapshot as the web UI reads it, and the panel records
// the connect flow reads.

export interface CoreNode {
  name: string;
  kind: string;
}

export interface CoreGroup {
  name: string;
  members: string[];
}

export interface CoreProfile {
  nodes: CoreNode[];
  groups: CoreGroup[];
}

export interface CoreStats {
  core_running?: boolean;
  core_memory?: number;
  app_memory?: number;
  traffic_available?: boolean;
  lan_ip?: string | null;
  allow_lan?: boolean;
  proxy_port?: number | null;
  session_id?: string;
  uptime?: number;
  peak_up?: number;
  peak_down?: number;
  upload_total?: number;
  download_total?: number;
  active_connections?: number;
  recent_requests?: unknown;
  dns_queries?: unknown;
}

/**
 * Phases of the back end ("disconnected", "ready", "connected", "failed"), the
 * two the store lays over a snapshot while an operation runs ("connecting",
 * "disconnecting"), and "authorizing", which a snapshot may carry.
 */
export type CorePhase = "disconnected" | "ready" | "connected" | "failed" | "connecting" | "disconnecting" | "authorizing";

export type ProxyMode = "rule" | "global" | "direct";

export interface CoreStatus {
  phase: CorePhase | string;
  profile: CoreProfile | null;
  selected: string;
  group: string;
  mode: ProxyMode | string;
  upload: number;
  download: number;
  tun: boolean;
  system_proxy?: boolean;
  error: string | null;
  updated_at: number;
  connectivity: string;
  stats?: CoreStats;
}

export const emptySnapshot: CoreStatus = Object.freeze({
  phase: "disconnected",
  profile: null,
  selected: "",
  group: "",
  mode: "rule",
  upload: 0,
  download: 0,
  tun: false,
  error: null,
  updated_at: 0,
  connectivity: "unchecked",
}) as CoreStatus;

/** The user's current subscription in the shape both panel families are given in. */
export interface PanelSubscriptionRecord {
  plan_id?: number | string | null;
  token?: string;
  expired_at?: number | null;
  u?: number | null;
  d?: number | null;
  transfer_enable?: number | null;
  subscribe_url?: string;
  reset_day?: number | null;
  next_reset_at?: number | null;
  plan?: { name?: string } | null;
  [field: string]: unknown;
}

/** One entry of a PPanel user's subscription list, as the panel gives it. */
export interface PPanelSubscriptionEntry {
  id: number | string;
  status?: number;
  token?: string;
  subscribe?: { name?: string } | null;
  [field: string]: unknown;
}
