"use client";

import { loadStripe } from "@stripe/stripe-js/pure";
import { useEffect, useRef, useState } from "react";
import { useI18n } from "@/lib/i18n/locale-provider";
import { PaymentTexts } from "@/lib/i18n/payment-texts";
import { inDesktopShell } from "@/lib/native-bridge";
import { fetchStripeKey, isStripeCardToken } from "@/lib/panel/orders";

export const CARD_READY_LIMIT_MS = 20_000;

/** Turns the entered card into a one-time token, or fails. */
export type CardTokenizer = () => Promise<string>;

interface StripeCard {
  mount(el: HTMLElement): void;
  on(event: string, handler: (e: any) => void): void;
  destroy(): void;
}

/**
 * Whether the provider's card entry may run here: only on an https page in a
 * secure context, and never inside the shell, whose window holds the bridge.
 */
export const cardEntryAllowed = () => !inDesktopShell() && window.location.protocol === "https:" && window.isSecureContext;

/**
 * The provider's card field for one method. It reports a tokenizer once the
 * entry is complete (null otherwise); when the field cannot be offered it
 * shows the unavailable text instead.
 */
export function CardEntry({ methodId, onTokenizer }: { methodId: number; onTokenizer: (t: CardTokenizer | null) => void }) {
  const { locale } = useI18n();
  const texts = PaymentTexts[locale];
  const host = useRef<HTMLDivElement>(null);
  const [unavailable, setUnavailable] = useState(false);
  const [inputError, setInputError] = useState("");
  const report = useRef(onTokenizer);
  report.current = onTokenizer;

  useEffect(() => {
    let live = true;
    let card: StripeCard | null = null;
    let ready = false;
    const fail = () => {
      if (!live) return;
      card?.destroy();
      card = null;
      report.current(null);
      setUnavailable(true);
    };
    report.current(null);
    setUnavailable(false);
    if (!cardEntryAllowed()) {
      fail();
      return;
    }
    const limit = window.setTimeout(() => !ready && fail(), CARD_READY_LIMIT_MS);
    (async () => {
      const key = await fetchStripeKey(methodId);
      const stripe = await loadStripe(key, { locale: (locale === "zh-CN" ? "zh" : locale === "en-US" ? "en" : locale) as never });
      if (!live) return;
      if (!stripe || !host.current) throw new Error("card entry unavailable");
      const dark = document.documentElement.classList.contains("dark");
      const elements = stripe.elements();
      card = elements.create("card", {
        style: {
          base: { fontSize: "16px", color: dark ? "#fafafa" : "#171717", "::placeholder": { color: dark ? "#a3a3a3" : "#737373" } },
          invalid: { color: dark ? "#f87171" : "#dc2626" },
        },
      }) as unknown as StripeCard;
      card.on("ready", () => {
        ready = true;
      });
      card.on("change", (e: { complete?: boolean; error?: { message?: string } }) => {
        if (!live) return;
        setInputError(e.error?.message ?? "");
        const mounted = card;
        report.current(
          e.complete && mounted
            ? async () => {
                const result = await stripe.createToken(mounted as never);
                const id = result.token?.id;
                if (!isStripeCardToken(id)) throw new Error(result.error?.message ?? "Payment failed");
                return id;
              }
            : null,
        );
      });
      card.mount(host.current);
    })().catch(fail);
    return () => {
      live = false;
      window.clearTimeout(limit);
      card?.destroy();
      report.current(null);
    };
  }, [methodId, locale]);

  if (unavailable) {
    return (
      <p className="order-card-unavailable" role="status" data-testid="card-unavailable">
        {texts.unavailable}
      </p>
    );
  }
  return (
    <div className="order-card-entry">
      <label className="order-card-label" id="card-entry-label">
        {texts.card}
      </label>
      <div ref={host} className="order-card-field" aria-labelledby="card-entry-label" data-testid="card-field" />
      {inputError && (
        <p className="order-card-error" role="alert">
          {inputError}
        </p>
      )}
    </div>
  );
}
