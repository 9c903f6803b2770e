"use client";

import { useEffect, useId, useRef, useState } from "react";
import { useI18n } from "@/lib/i18n/locale-provider";
import { supportedLocales } from "@/lib/i18n/locales";

/** The round globe button that opens the list of the six languages. */
export function LocaleMenu() {
  const { locale, setLocale, messages } = useI18n();
  const [open, setOpen] = useState(false);
  const menuId = useId();
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onDown = (event: PointerEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    document.addEventListener("pointerdown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  return (
    <div className="locale-menu" ref={root}>
      <button
        type="button"
        className="round-button"
        aria-label={messages.common.localeLabel}
        title={messages.common.localeLabel}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={menuId}
        onClick={() => setOpen((v) => !v)}
      >
        <svg viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
          <circle cx="12" cy="12" r="10" />
          <path d="M2 12h20M12 2a15 15 0 0 1 0 20M12 2a15 15 0 0 0 0 20" />
        </svg>
      </button>
      {open && (
        <div className="locale-list border rounded-xl" role="menu" id={menuId} aria-label={messages.common.localeLabel}>
          <div className="locale-list-title">{messages.common.localeLabel}</div>
          {supportedLocales.map((tag) => (
            <button
              key={tag}
              type="button"
              role="menuitemradio"
              aria-checked={tag === locale}
              lang={tag}
              data-locale={tag}
              onClick={() => {
                setLocale(tag);
                setOpen(false);
              }}
            >
              <span>{messages.common.locales[tag]}</span>
              {tag === locale && <span aria-hidden="true">✓</span>}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
