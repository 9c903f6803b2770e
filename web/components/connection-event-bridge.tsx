"use client";

import { useEffect } from "react";
import { toast } from "sonner";
import { useI18n } from "@/lib/i18n/locale-provider";
import { detectTextLocale, ErrorTextMapper } from "@/lib/error-text-mapper";
import { inDesktopShell, invokeCommand, listenEvent, stopListening, usePlatform } from "@/lib/native-bridge";
import { BackendCommands, BackendEvents } from "@/lib/stored-keys";
import { useTheme } from "@/lib/theme/theme-provider";

/**
 * Ties the back end's window-wide events and the UI's language and theme to
 * the desktop shell. Renders nothing. The connection store hooks its own
 * listeners ("core-state", "core-toggle", the start-up "status") in here when
 * it lands.
 */
export function ConnectionEventBridge() {
  const { locale } = useI18n();
  const { resolvedTheme } = useTheme();
  const platform = usePlatform();

  useEffect(() => {
    if (!inDesktopShell()) return;
    let alive = true;
    const pending = listenEvent<unknown>(BackendEvents.coreTrayError, (event) => {
      if (!alive) return;
      toast.error(ErrorTextMapper(event.payload, detectTextLocale(), "operationFailed"));
    });
    pending.catch(() => undefined);
    return () => {
      alive = false;
      stopListening(pending);
    };
  }, []);

  // The tray and the speed island follow the UI's language.
  useEffect(() => {
    if (!inDesktopShell() || (platform !== "windows" && platform !== "macos")) return;
    invokeCommand(BackendCommands.setTrayLocale, { locale }).catch(() => undefined);
  }, [locale, platform]);

  useEffect(() => {
    if (!inDesktopShell() || platform !== "android") return;
    invokeCommand(BackendCommands.coreAction, {
      op: "system-theme",
      args: { dark: resolvedTheme === "dark" },
    }).catch(() => undefined);
  }, [resolvedTheme, platform]);

  return null;
}
