// What the connection store needs of the panel client, and the sign-out step
// that ends the connection first; tied together once when the page starts.

import { connectionStore, type SubscriptionLookup } from "@/lib/connection";
import type { PanelSubscriptionRecord } from "@/lib/connection/types";
import { middlewareClient } from "@/lib/middleware/client";
import { getSubscription, isPPanel, listSubscriptions } from "./client";
import { setConnectionClear } from "./session";

export const panelSubscriptionLookup: SubscriptionLookup = {
  init: () => middlewareClient.init(),
  isPPanel,
  listSubscriptions: () => listSubscriptions(),
  getSubscription: async (list) => ((await getSubscription(list as never)).data ?? {}) as PanelSubscriptionRecord,
};

let tied = false;

export function tieConnectionToPanel(): void {
  if (tied) return;
  tied = true;
  connectionStore.setSubscriptionLookup(panelSubscriptionLookup);
  setConnectionClear(() => connectionStore.clear());
}
