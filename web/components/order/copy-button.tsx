"use client";

import { useEffect, useRef, useState } from "react";
import { useI18n } from "@/lib/i18n/locale-provider";
import { PaymentTexts } from "@/lib/i18n/payment-texts";

export const COPIED_FOR_MS = 1800;

/** "Copy", then "Copied" for 1.8 s, or "Copy manually" when the clipboard refuses. */
export function CopyButton({ text, className, label }: { text: string; className?: string; label?: string }) {
  const { locale } = useI18n();
  const t = PaymentTexts[locale];
  const [shown, setShown] = useState<"copy" | "copied" | "manual">("copy");
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);

  const copy = async () => {
    let done = false;
    try {
      await navigator.clipboard.writeText(text);
      done = true;
    } catch {
      done = false;
    }
    window.clearTimeout(timer.current);
    setShown(done ? "copied" : "manual");
    timer.current = window.setTimeout(() => setShown("copy"), COPIED_FOR_MS);
  };

  const caption = shown === "copied" ? t.copied : shown === "manual" ? t.copyManually : t.copy;
  return (
    <button type="button" className={"copy-button" + (className ? " " + className : "")} data-state={shown} aria-label={label ? caption + " " + label : undefined} onClick={() => void copy()}>
      <span aria-live="polite">{caption}</span>
    </button>
  );
}
