"use client";

import { useI18n } from "@/lib/i18n/locale-provider";
import type { CommerceStateWord, RowTexts } from "./history-rules";

/** Every text of the order history, from the catalogues that hold them. */
export interface HistoryTexts extends RowTexts {
  title: string;
  description: string;
  back: string;
  searchPlaceholder: string;
  emptyTitle: string;
  emptyDescription: string;
  choosePlan: string;
  noMatchingOrders: string;
  ordersAll: string;
  nativeFailed: string;
  commerceFailed: string;
  nativePartial: string;
  retry: string;
  loading: string;
  payment: string;
  fulfillment: string;
}

// Interim until the commerce order and store catalogues arrive.
const interim = {
  ordersOther: "Other",
  ordersAll: "All",
  nativeFailed: "Some orders are unavailable. Panel history could not be loaded.",
  commerceFailed: "Some orders are unavailable. Proxy history could not be loaded.",
  nativePartial: "The panel returned a partial order history.",
  retry: "Retry",
  loading: "Loading…",
  payment: "Payment",
  fulfillment: "Fulfillment",
  trafficPacks: "Traffic packs",
  blindBoxes: "Plan blind boxes",
  digitalProducts: "General products",
  states: {
    pending: "Pending",
    paid: "Paid",
    closed: "Closed",
    refunded: "Refunded",
    partial_refund: "Partially refunded",
    not_started: "Not started",
    processing: "In progress",
    completed: "Completed",
    retrying: "Retrying",
    needs_review: "Needs review",
    disputed: "Disputed",
    chargeback: "Chargeback",
    none: "None",
  } satisfies Record<CommerceStateWord, string>,
};

export function useHistoryTexts(symbol: string): HistoryTexts {
  const { locale, messages } = useI18n();
  const o = messages.dashboard.orders;
  return {
    ...interim,
    locale,
    symbol,
    title: o.title,
    description: o.description,
    back: messages.dashboard.menu.profile,
    searchPlaceholder: o.searchPlaceholder,
    emptyTitle: o.emptyTitle,
    emptyDescription: o.emptyDescription,
    choosePlan: o.choosePlan,
    noMatchingOrders: o.noMatchingOrders,
    statuses: o.statuses,
    failedStatus: o.failedStatus,
    unknownStatus: o.unknownStatus,
    typeLabels: o.typeLabels,
  };
}
