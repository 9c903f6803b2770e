"use client";

import { useEffect, useId, useRef, useState } from "react";
import { SettingsRow, Switch } from "@/components/kit";
import { ErrorTextMapper } from "@/lib/error-text-mapper";
import { useI18n } from "@/lib/i18n/locale-provider";
import { SettingsTexts } from "@/lib/i18n/settings-texts";
import { invokeCommand, listenEvent, stopListening } from "@/lib/native-bridge";
import { BackendCommands, BackendEvents } from "@/lib/stored-keys";

/**
 * Shows or hides the floating speed island. The back end's event is the
 * truth: an event that arrives while a read or a change is on its way wins
 * over that call's reply, which a version counter tells apart.
 */
export function SpeedIslandSwitch() {
  const { locale } = useI18n();
  const t = SettingsTexts[locale];
  const id = useId();
  const [enabled, setEnabled] = useState(false);
  const [answered, setAnswered] = useState(false);
  const [changing, setChanging] = useState(false);
  const [error, setError] = useState("");
  const version = useRef(0);
  const alive = useRef(true);
  const localeRef = useRef(locale);
  localeRef.current = locale;

  const failed = (failure: unknown) => setError(ErrorTextMapper(failure, localeRef.current, "operationFailed"));

  useEffect(() => {
    alive.current = true;
    const pending = listenEvent<unknown>(BackendEvents.speedIslandVisibility, (event) => {
      if (!alive.current) return;
      version.current++;
      setEnabled(event.payload === true);
      setAnswered(true);
      setError("");
    });
    pending
      .then(() => {
        if (!alive.current) return;
        const at = version.current;
        return invokeCommand<boolean>(BackendCommands.speedIslandEnabled, { enabled: null }).then(
          (shown) => {
            if (!alive.current || version.current !== at) return;
            setEnabled(shown === true);
            setAnswered(true);
          },
          (failure) => {
            if (alive.current && version.current === at) failed(failure);
          },
        );
      })
      .catch((failure) => {
        if (alive.current) failed(failure);
      });
    return () => {
      alive.current = false;
      stopListening(pending);
    };
    // Subscribed once for the page's life; the texts follow the locale through the ref.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const change = async (next: boolean) => {
    const at = version.current;
    setChanging(true);
    setError("");
    try {
      const shown = await invokeCommand<boolean>(BackendCommands.speedIslandEnabled, { enabled: next });
      if (alive.current && version.current === at) setEnabled(shown === true);
    } catch (failure) {
      if (alive.current) failed(failure);
    } finally {
      if (alive.current) setChanging(false);
    }
  };

  return (
    <div className="settings-island">
      <SettingsRow label={t.speedIsland} description={t.speedIslandHint} layout="trailing" htmlFor={id}>
        <Switch id={id} checked={answered && enabled} disabled={!answered || changing} onCheckedChange={(next) => void change(next)} />
      </SettingsRow>
      {error !== "" && (
        <p role="alert" className="settings-alert">
          {error}
        </p>
      )}
    </div>
  );
}
