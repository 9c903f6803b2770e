import { AppTexts } from "@/lib/i18n/app-texts";
import type { Locale } from "@/lib/i18n/locales";

/** "Retry" and "Loading…" as the commerce pages share them. */
export function sharedStoreTexts(locale: Locale): { retry: string; loading: string } {
  const detail = AppTexts[locale].dashboard.orders.detail;
  return { retry: detail.retry, loading: AppTexts[locale].dashboard.orders.loading };
}
