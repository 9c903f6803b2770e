// Hands the theme provider the deployment's look: the provider awaits the
// middleware client's initialisation and then reads its values. Imported for
// its effect by the root layout's providers, before the provider first mounts.

import { setMiddlewareThemeLoader } from "@/lib/theme/theme-config-provider";
import { middlewareClient } from "./client";

setMiddlewareThemeLoader(async () => {
  await middlewareClient.init();
  return {
    themeConfig: middlewareClient.getThemeConfig(),
    enablePlanConflictDialog: middlewareClient.isPlanConflictDialogEnabled(),
    customizationCode: middlewareClient.getCustomizationCode(),
  };
});
