"use client";

import { Toaster } from "sonner";
import { ConnectionTexts } from "@/lib/i18n/connection-texts";
import { useI18n } from "@/lib/i18n/locale-provider";
import { usePlatform } from "@/lib/native-bridge";
import { usePageTheme } from "@/lib/theme/theme-provider";

const icon = (colour: string, path: string, spin = false) => (
  <svg
    viewBox="0 0 24 24"
    width="18"
    height="18"
    fill="none"
    stroke={colour}
    strokeWidth="2"
    strokeLinecap="round"
    strokeLinejoin="round"
    className={spin ? "toast-spin" : undefined}
    aria-hidden="true"
  >
    <path d={path} />
  </svg>
);

const icons = {
  success: icon("var(--toast-success)", "M20 6 9 17l-5-5"),
  info: icon("#0ea5e9", "M12 16v-4m0-4h.01M22 12a10 10 0 1 1-20 0 10 10 0 0 1 20 0"),
  warning: icon("#f59e0b", "M12 9v4m0 4h.01M10.3 3.9 1.8 18a2 2 0 0 0 1.7 3h17a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0"),
  error: icon("#f43f5e", "M12 8v4m0 4h.01M22 12a10 10 0 1 1-20 0 10 10 0 0 1 20 0"),
  loading: icon("#737373", "M21 12a9 9 0 1 1-6.2-8.6", true),
};

/** The notification area at the top centre of every page. */
export function AppToaster() {
  const { locale } = useI18n();
  const platform = usePlatform();
  const { resolvedTheme } = usePageTheme();
  return (
    <Toaster
      position="top-center"
      offset={platform === "android" ? "1rem" : "1.25rem"}
      mobileOffset="1rem"
      theme={resolvedTheme ?? "system"}
      duration={2600}
      hotkey={[]}
      containerAriaLabel={ConnectionTexts[locale].notifications}
      icons={icons}
      toastOptions={{ className: "app-toast" }}
    />
  );
}
