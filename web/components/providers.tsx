"use client";

import type { ReactNode } from "react";
import { LocaleProvider } from "@/lib/i18n/locale-provider";
import "@/lib/middleware/theme-source";
import { tieConnectionToPanel } from "@/lib/panel/connection-lookup";
import { BrandColorScope } from "@/lib/theme/brand-color-scope";
import { CustomizationSlots } from "@/lib/theme/customization-slots";
import { ThemeConfigProvider } from "@/lib/theme/theme-config-provider";
import { ThemeProvider } from "@/lib/theme/theme-provider";
import { AppToaster } from "./app-toaster";
import { ConnectionEventBridge } from "./connection-event-bridge";
import { PageEntrances } from "./page-entrances";

// The connect flow finds the subscription through the panel client.
tieConnectionToPanel();

/** The root layout's providers; client-side navigation keeps them mounted. */
export function Providers({ children }: { children: ReactNode }) {
  return (
    <ThemeProvider>
      <LocaleProvider>
        <ConnectionEventBridge />
        <ThemeConfigProvider>
          <BrandColorScope>
            <CustomizationSlots>
              <PageEntrances variant="page">{children}</PageEntrances>
            </CustomizationSlots>
          </BrandColorScope>
        </ThemeConfigProvider>
        <AppToaster />
      </LocaleProvider>
    </ThemeProvider>
  );
}
