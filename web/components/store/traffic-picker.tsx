"use client";

import type { ReactNode } from "react";
import { formatMoney, type CustomPricing, type TrafficQuoteResult } from "@/lib/commerce/money";
import type { Catalogue } from "@/lib/commerce/products";
import { TrafficPickerTexts } from "@/lib/i18n/store-texts";
import type { Locale } from "@/lib/i18n/locales";

/** The most digits the quantity field takes. */
export const MAX_QUANTITY_DIGITS = 8;

/** Fills {n} and {p} with rendered pieces rather than plain text. */
function fillParts(template: string, parts: Record<string, ReactNode>): ReactNode[] {
  return template.split(/(\{[a-z]+\})/).map((piece, i) => {
    const name = /^\{([a-z]+)\}$/.exec(piece)?.[1];
    return name && name in parts ? <span key={i}>{parts[name]}</span> : piece;
  });
}

/** A number that rolls in when it changes. */
function Rolling({ text }: { text: string }) {
  return (
    <span className="store-rolling" key={text} data-testid="picker-number">
      {text}
    </span>
  );
}

/** The range a level covers: from its threshold to one below the next, or to the maximum. */
export function levelRange(levels: readonly { min_gb: number }[], index: number, maxGb: number): string {
  const from = levels[index].min_gb;
  const to = index + 1 < levels.length ? levels[index + 1].min_gb - 1 : maxGb;
  return from === to ? `${from} GiB` : `${from}–${to} GiB`;
}

export interface TrafficPickerProps {
  pricing: CustomPricing;
  basePrice: number;
  currency: string;
  catalogue: Catalogue;
  locale: Locale;
  /** The field's text (digits only). */
  typed: string;
  quantity: number;
  quote: TrafficQuoteResult | null;
  disabled: boolean;
  onTyped: (digits: string) => void;
}

export function TrafficPicker({ pricing, basePrice, currency, catalogue, locale, typed, quantity, quote, disabled, onTyped }: TrafficPickerProps) {
  const t = TrafficPickerTexts[locale];
  const max = pricing.max_gb;
  const money = (amount: number) => formatMoney(amount, currency, locale, catalogue);
  const levels = [{ min_gb: 1, unit_amount_minor: basePrice }, ...pricing.tiers];
  const set = (n: number) => onTyped(String(Math.min(Math.max(n, 1), max)));
  const shown = disabled ? String(quantity) : typed;
  const grouping = new Intl.NumberFormat(locale);
  return (
    <section className="store-picker" data-testid="traffic-picker" aria-disabled={disabled || undefined}>
      <div className="store-picker-head">
        <h3 id="picker-title">{t.quantity}</h3>
        <span className="store-picker-range" data-testid="picker-range">
          {`1 – ${grouping.format(max)} GiB`}
        </span>
      </div>
      <div className="store-picker-row">
        <button type="button" className="store-step" disabled={disabled || quantity <= 1} onClick={() => set(quantity - 1)} data-testid="picker-minus">
          -1 GiB
        </button>
        <input
          className="store-picker-field"
          inputMode="numeric"
          aria-labelledby="picker-title"
          aria-invalid={quote === null || undefined}
          data-testid="picker-field"
          value={shown}
          disabled={disabled}
          onChange={(e) => {
            const v = e.target.value;
            // Anything but up to eight digits is refused as it is typed.
            if (v === "" || new RegExp(`^\\d{1,${MAX_QUANTITY_DIGITS}}$`).test(v)) onTyped(v);
          }}
          onBlur={() => {
            if (typed !== "") onTyped(String(Number(typed)));
          }}
        />
        <button type="button" className="store-step" disabled={disabled || quantity >= max} onClick={() => set(quantity + 1)} data-testid="picker-plus">
          +1 GiB
        </button>
      </div>
      {max > 1 && (
        <input
          type="range"
          className="store-picker-slider"
          min={1}
          max={max}
          step={1}
          value={Math.min(Math.max(quantity, 1), max)}
          disabled={disabled}
          aria-labelledby="picker-title"
          data-testid="picker-slider"
          onChange={(e) => onTyped(e.target.value)}
        />
      )}
      {quote === null && (
        <p className="store-picker-invalid" role="alert" data-testid="picker-invalid">
          {t.invalid}
        </p>
      )}
      {levels.length > 1 && (
        <>
          <p className="store-picker-help">{t.help}</p>
          <div className="store-levels" role="group" aria-label={t.help}>
            {levels.map((level, i) => {
              const on = quote?.index === i;
              return (
                <button
                  key={level.min_gb}
                  type="button"
                  className={on ? "store-level store-level--on" : "store-level"}
                  aria-pressed={on}
                  disabled={disabled}
                  onClick={() => set(level.min_gb)}
                  data-testid="picker-level"
                >
                  <span className="store-level-range">{levelRange(levels, i, max)}</span>
                  <span className="store-level-price">
                    {t.per} {money(level.unit_amount_minor)}
                  </span>
                </button>
              );
            })}
          </div>
        </>
      )}
      {quote && (
        <p className="store-picker-next" data-testid="picker-next">
          {quote.next
            ? fillParts(t.next, { n: <Rolling text={grouping.format(quote.next.min_gb - quantity)} />, p: <Rolling text={money(quote.next.unit_amount_minor)} /> })
            : t.best}
        </p>
      )}
    </section>
  );
}
