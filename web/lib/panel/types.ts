// Panel records in the shape the pages use (the Xboard family's); PPanel
// answers are mapped into it by the panel client.

export interface PanelUser {
  email: string;
  transfer_enable: number;
  last_login_at: number | null;
  created_at: number;
  banned: 0 | 1;
  remind_expire: 0 | 1;
  remind_traffic: 0 | 1;
  notify_login: 0 | 1;
  notify_trade: 0 | 1;
  expired_at: number | null;
  balance: number;
  commission_balance: number;
  plan_id: number | null;
  discount: number | null;
  commission_rate: number | null;
  telegram_id: number | string | null;
  uuid: string;
  avatar_url: string;
}

export interface PanelPlan {
  id: number;
  group_id: number;
  transfer_enable: number;
  name: string;
  show: number;
  sort: string | number;
  renew: number;
  content: string;
  month_price: number | null;
  quarter_price: number | null;
  half_year_price: number | null;
  year_price: number | null;
  two_year_price: number | null;
  three_year_price: number | null;
  onetime_price: number | null;
  reset_price: number | null;
  reset_traffic_method: number | null;
  created_at: number;
  updated_at: number;
  capacity_limit: number | null;
  [extra: string]: unknown;
}

export interface PanelSubscription {
  plan_id: number | null;
  token: string;
  expired_at: number | null;
  u: number;
  d: number;
  transfer_enable: number;
  email: string;
  plan: PanelPlan | null;
  subscribe_url: string;
  reset_day: number | null;
  next_reset_at: number | null;
  device_limit: number | null;
  /** Devices online now (Xboard family only). */
  alive_ip?: number | null;
}

export interface SiteConfig {
  tos_url: string;
  is_email_verify: number;
  is_invite_force: number;
  email_whitelist_suffix: string[] | unknown;
  is_recaptcha: number;
  recaptcha_site_key: string;
  app_description: string;
  app_url: string;
  phone_enable?: boolean;
  phone_whitelist?: string[];
}

/** A PPanel subscription entry as the panel gives it. */
export interface PPanelSubscriptionEntry {
  id: number | string;
  status?: number;
  token?: string;
  subscribe_id?: number;
  expire_time?: number | null;
  reset_time?: number | null;
  upload?: number;
  download?: number;
  traffic?: number;
  subscribe?: Record<string, unknown> | null;
  [extra: string]: unknown;
}

export interface PanelAnswer<T = unknown> {
  data: T;
  message?: string;
}

export interface GetOptions {
  headers?: HeadersInit;
  cache?: RequestCache;
  signal?: AbortSignal;
  /** Whether the caller still wants the answer. */
  isCurrent?: () => boolean;
  /** A background lookup: its failure shows no toast (the session rules still apply). */
  quiet?: boolean;
}
