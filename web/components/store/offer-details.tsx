"use client";

import { useEffect, useState } from "react";
import { formatBytes, formatChance, formatPlanDuration, formatSaleWindow } from "@/lib/commerce/money";
import { hasText, validBlindBoxOffer, validTrafficOffer, type Product } from "@/lib/commerce/products";
import { CommerceOfferTexts } from "@/lib/i18n/commerce-offer-texts";
import type { Locale } from "@/lib/i18n/locales";
import { StoreTexts } from "@/lib/i18n/store-texts";
import { fetchPlans, type Plan } from "@/lib/panel/plans";

/** The panel's plan names by id, fetched once per product page; null while loading, empty on failure. */
function usePlanNames(wanted: boolean): Map<number, string> | null {
  const [names, setNames] = useState<Map<number, string> | null>(null);
  useEffect(() => {
    if (!wanted) return;
    let alive = true;
    fetchPlans({ quiet: true })
      .then((reply) => {
        if (!alive) return;
        const list: Plan[] = Array.isArray(reply?.data) ? reply.data : [];
        setNames(new Map(list.filter((p) => typeof p.name === "string").map((p) => [p.id, p.name])));
      })
      .catch(() => alive && setNames(new Map()));
    return () => {
      alive = false;
    };
  }, [wanted]);
  return names;
}

function Row({ label, children, testId }: { label: string; children: React.ReactNode; testId?: string }) {
  return (
    <div className="store-detail-row" data-testid={testId}>
      <dt>{label}</dt>
      <dd>{children}</dd>
    </div>
  );
}

function TrafficDetails({ product, locale }: { product: Product; locale: Locale }) {
  const o = CommerceOfferTexts[locale];
  const offer = validTrafficOffer(product.details, product.amount_minor)!;
  const names = usePlanNames(offer.allowed_plan_ids.length > 0);
  const found = names ? offer.allowed_plan_ids.map((id) => names.get(id)).filter((n): n is string => n !== undefined) : [];
  const missing = names !== null && found.length < offer.allowed_plan_ids.length;
  return (
    <dl className="store-details" data-testid="offer-details">
      {!offer.custom_pricing && <Row label={o.quota}>{formatBytes(offer.traffic_bytes, locale)}</Row>}
      <Row label={o.eligiblePlans} testId="eligible-plans">
        {offer.allowed_plan_ids.length === 0 ? (
          o.anyPlan
        ) : names === null ? (
          <span className="store-line-placeholder" aria-busy="true" />
        ) : (
          <>
            {found.length > 0 && <span>{found.join(", ")}</span>}
            {missing && <span className="store-muted">{o.planNameUnavailable}</span>}
          </>
        )}
      </Row>
      <Row label={o.expiry}>{o.currentCycle}</Row>
      <Row label={o.usage}>{o.panelUsage}</Row>
      <Row label={o.stacking}>{offer.stackable ? o.canStack : o.cantStack}</Row>
    </dl>
  );
}

function BlindBoxDetails({ product, locale }: { product: Product; locale: Locale }) {
  const o = CommerceOfferTexts[locale];
  const offer = validBlindBoxOffer(product.details)!;
  const total = offer.candidates.reduce((sum, c) => sum + c.weight, 0);
  return (
    <div className="store-box-details" data-testid="offer-details">
      <h3>
        {o.candidateList} <span className="store-count">{offer.candidates.length}</span>
      </h3>
      <ul className="store-candidates">
        {offer.candidates.map((c, i) => (
          <li key={i} className="store-candidate" data-testid="candidate">
            <strong>{c.name}</strong>
            <dl className="store-details">
              <Row label={o.chance}>
                <span data-testid="candidate-chance">{formatChance(c.weight, total, locale)}</span>
                <span className="store-chance-bar" aria-hidden="true">
                  <span style={{ width: `${(c.weight / total) * 100}%` }} />
                </span>
              </Row>
              <Row label={c.cycle_days !== undefined ? o.duration : o.calendarDuration}>{formatPlanDuration(c, locale)}</Row>
              <Row label={o.quota}>{formatBytes(c.traffic_bytes, locale)}</Row>
            </dl>
          </li>
        ))}
      </ul>
      <dl className="store-details">
        <Row label={o.saleWindow} testId="sale-window">
          {formatSaleWindow(offer.starts_at_ms, offer.ends_at_ms, locale)}
        </Row>
        <Row label={o.buyerLimit}>{new Intl.NumberFormat(locale).format(offer.per_buyer_limit)}</Row>
        <Row label={o.eligibility}>{o.newOrExpired}</Row>
      </dl>
    </div>
  );
}

/** What a product offers beyond its price, and its instructions and terms. */
export function OfferDetails({ product, purchasable, locale }: { product: Product; purchasable: boolean; locale: Locale }) {
  const s = StoreTexts[locale];
  return (
    <>
      {purchasable && product.kind === "traffic" && <TrafficDetails product={product} locale={locale} />}
      {purchasable && product.kind === "blind_box" && <BlindBoxDetails product={product} locale={locale} />}
      {hasText(product.instructions) && (
        <section className="store-text-block" data-testid="instructions">
          <h3>{s.instructions}</h3>
          <p>{product.instructions}</p>
        </section>
      )}
      {hasText(product.after_sales) && (
        <section className="store-text-block" data-testid="terms">
          <h3>{s.terms}</h3>
          <p>{product.after_sales}</p>
        </section>
      )}
    </>
  );
}
