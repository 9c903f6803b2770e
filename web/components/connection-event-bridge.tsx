"use client";

import { useEffect } from "react";
import { toast } from "sonner";
import { callCore, ConnectionPreferences, useConnection, type CoreStatus } from "@/lib/connection";
import { useI18n } from "@/lib/i18n/locale-provider";
import { detectTextLocale, ErrorTextMapper } from "@/lib/error-text-mapper";
import { inDesktopShell, invokeCommand, listenEvent, stopListening, usePlatform, type StopListening } from "@/lib/native-bridge";
import { BackendCommands, BackendEvents, LocalKeys, readLocal, WindowEvents } from "@/lib/stored-keys";
import { useTheme } from "@/lib/theme/theme-provider";

const signedIn = () => Boolean(readLocal(LocalKeys.authData));

/**
 * Ties the connection store to the back end's events and to the page's session
 * events, and the UI's language and theme to the desktop shell. Renders
 * nothing; mounted once at the root of the UI.
 */
export function ConnectionEventBridge() {
  const { locale } = useI18n();
  const { resolvedTheme } = useTheme();
  const platform = usePlatform();
  const store = useConnection();

  useEffect(() => {
    ConnectionPreferences.load();
    if (!inDesktopShell()) return;
    let alive = true;
    const listen = <T,>(name: string, handler: (payload: T) => void): Promise<StopListening> => {
      const pending = listenEvent<T>(name, (event) => {
        if (alive) handler(event.payload);
      });
      pending.catch(() => undefined);
      return pending;
    };
    const listeners = [
      listen<CoreStatus>(BackendEvents.coreState, (snapshot) => store.receive(snapshot)),
      listen<unknown>(BackendEvents.coreToggle, () => void store.toggle()),
      listen<unknown>(BackendEvents.coreTrayError, (payload) => {
        toast.error(ErrorTextMapper(payload, detectTextLocale(), "operationFailed"));
      }),
    ];

    // A signed-in user's subscription is loaded at start.
    callCore<CoreStatus>("status")
      .then((snapshot) => {
        if (!alive) return;
        store.receive(snapshot);
        if (!store.getState().snapshot.profile && signedIn()) void store.refresh();
      })
      .catch(() => undefined);

    const onSessionGone = () => {
      if (alive && !signedIn()) store.clear().catch(() => undefined);
    };
    const onSessionChanged = () => {
      if (!alive) return;
      store
        .clear()
        .then(() => (alive ? store.refresh() : undefined))
        .catch(() => undefined);
    };
    window.addEventListener(WindowEvents.storage, onSessionGone);
    window.addEventListener(WindowEvents.authCleared, onSessionGone);
    window.addEventListener(WindowEvents.authChanged, onSessionChanged);
    return () => {
      alive = false;
      listeners.forEach(stopListening);
      window.removeEventListener(WindowEvents.storage, onSessionGone);
      window.removeEventListener(WindowEvents.authCleared, onSessionGone);
      window.removeEventListener(WindowEvents.authChanged, onSessionChanged);
    };
  }, [store]);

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
