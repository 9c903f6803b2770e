import type { PanelSubscriptionRecord, PPanelSubscriptionEntry } from "./types";

/** What the connect flow needs of the panel client to find the user's subscription. */
export interface SubscriptionLookup {
  /** Settles the panel family (the middleware client's initialisation). */
  init(): Promise<void>;
  isPPanel(): boolean;
  /** PPanel only: the user's subscriptions as the panel lists them. */
  listSubscriptions(): Promise<PPanelSubscriptionEntry[]>;
  /** The current subscription; PPanel takes an already fetched list and does not fetch it again. */
  getSubscription(list?: PPanelSubscriptionEntry[]): Promise<PanelSubscriptionRecord>;
}
