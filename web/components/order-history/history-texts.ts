"use client";

import { CommerceOrderTexts } from "@/lib/i18n/commerce-order-texts";
import { useI18n } from "@/lib/i18n/locale-provider";
import { StoreTexts } from "@/lib/i18n/store-texts";
import type { RowTexts } from "./history-rules";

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
}

export function useHistoryTexts(symbol: string): HistoryTexts {
  const { locale, messages } = useI18n();
  const o = messages.dashboard.orders;
  const store = StoreTexts[locale];
  return {
    locale,
    symbol,
    commerce: CommerceOrderTexts[locale],
    trafficPacks: store.trafficPacks,
    blindBoxes: store.blindBoxes,
    digitalProducts: store.digitalProducts,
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
