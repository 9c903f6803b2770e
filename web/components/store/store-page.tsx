"use client";

import Link from "next/link";
import { useRouter, useSearchParams } from "next/navigation";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Badge, PillButton, RadioList, Tabs } from "@/components/kit";
import { useIsDesktopWidth } from "@/components/use-desktop-width";
import { createCheckout } from "@/lib/commerce/client";
import { channelFee, formatCutoff, formatMoney, NO_AMOUNT, validChannelFee } from "@/lib/commerce/money";
import { claimPending, pendingKey, readPending, releasePending, type PendingCheckout } from "@/lib/commerce/pending";
import {
  commerceOrderHref,
  customPricing,
  isStoreKind,
  orderHistoryHref,
  productHref,
  storeHref,
  storeKinds,
  type Catalogue,
  type Product,
  type StoreKind,
} from "@/lib/commerce/products";
import { CommerceOfferTexts } from "@/lib/i18n/commerce-offer-texts";
import { CommerceOrderTexts } from "@/lib/i18n/commerce-order-texts";
import { useI18n } from "@/lib/i18n/locale-provider";
import type { Locale } from "@/lib/i18n/locales";
import { StoreTexts, TrafficPickerTexts } from "@/lib/i18n/store-texts";
import { middlewareConfig } from "@/lib/middleware/client";
import { usePlatform } from "@/lib/native-bridge";
import { useSessionWatch } from "@/lib/panel/session";
import { routes } from "@/lib/routes";
import { checkoutRefusal, checkoutView, differsFromScreen, orderIdOf, recheckDelay, type BlockedReason } from "./checkout-rules";
import { OfferDetails } from "./offer-details";
import { ProductCover } from "./product-cover";
import { TrafficPicker } from "./traffic-picker";
import { useCatalogue } from "./use-catalogue";
import "./store.css";

/** `/dashboard/store/`: only while signed in, and built afresh for every session. */
export function StorePage() {
  const params = useSearchParams();
  const session = useSessionWatch();
  // Without a session the page shows nothing: an empty frame only.
  if (!session.authenticated) return <main className="store-page" data-testid="store-page" />;
  return <StoreBody key={session.revision} id={params.get("id")} kind={params.get("kind")} />;
}

function OrderHistoryLink() {
  const { locale } = useI18n();
  const wide = useIsDesktopWidth();
  const platform = usePlatform();
  // The header carries the link on wide windows; Android shows no header.
  if (wide && platform !== "android") return null;
  return (
    <Link href={orderHistoryHref} className="store-history-link" data-testid="store-order-history">
      {StoreTexts[locale].orderHistory}
    </Link>
  );
}

function StoreBody({ id, kind }: { id: string | null; kind: string | null }) {
  const { locale, messages } = useI18n();
  const s = StoreTexts[locale];
  const [reload, setReload] = useState(0);
  const source = useCatalogue(reload, id);
  const bump = useCallback(() => setReload((n) => n + 1), []);
  const backKind = isStoreKind(kind) ? kind : null;
  return (
    <main className="store-page" data-testid="store-page">
      {id === null ? (
        <>
          <header className="store-header">
            <div>
              <h1 data-testid="page-title">{s.title}</h1>
              <p>{s.catalogDescription}</p>
            </div>
            <nav className="store-header-links">
              <Link href={routes.plan} className="store-back-link" data-testid="store-back-to-plans">
                {messages.dashboard.checkout.backToPlans}
              </Link>
              <OrderHistoryLink />
            </nav>
          </header>
          <CatalogueView source={source} kind={backKind ?? "all"} onRetry={bump} locale={locale} />
        </>
      ) : (
        <ProductView key={id} id={id} backKind={backKind} source={source} onReload={bump} locale={locale} />
      )}
    </main>
  );
}

function Placeholders({ locale }: { locale: Locale }) {
  return (
    <div className="store-grid" role="status" aria-label={CommerceOrderTexts[locale].loading} data-testid="store-loading">
      {[0, 1, 2].map((i) => (
        <div key={i} className="store-card store-card--placeholder" aria-hidden="true" />
      ))}
    </div>
  );
}

function LoadFailed({ locale, onRetry }: { locale: Locale; onRetry: () => void }) {
  return (
    <div className="store-state" role="alert" data-testid="store-failed">
      <p>{StoreTexts[locale].catalogFailed}</p>
      <PillButton variant="secondary" onClick={onRetry} data-testid="store-retry">
        {CommerceOrderTexts[locale].retry}
      </PillButton>
    </div>
  );
}

/** The price a card shows: per GiB for a custom-priced pack. */
function cardPrice(product: Product, catalogue: Catalogue, locale: Locale): string {
  const price = formatMoney(product.amount_minor, product.currency, locale, catalogue);
  return customPricing(product) ? price + " / GiB" : price;
}

function stockText(product: Product, locale: Locale): string | null {
  if (product.kind !== "digital") return null;
  if (product.stock_unlimited === true) return StoreTexts[locale].stock + " ∞";
  const n = product.stock_available;
  if (typeof n === "number" && Number.isSafeInteger(n) && n >= 0) return StoreTexts[locale].stock + " " + new Intl.NumberFormat(locale).format(n);
  return null;
}

const tabLabel = (kind: StoreKind, locale: Locale) => {
  const s = StoreTexts[locale];
  return { all: s.allProducts, digital: s.digitalProducts, blind_box: s.blindBoxes, traffic: s.trafficPacks }[kind];
};

function CatalogueView({ source, kind, onRetry, locale }: { source: ReturnType<typeof useCatalogue>; kind: StoreKind; onRetry: () => void; locale: Locale }) {
  const s = StoreTexts[locale];
  const router = useRouter();
  const { catalogue, error } = source;
  if (error) return <LoadFailed locale={locale} onRetry={onRetry} />;
  if (!catalogue) return <Placeholders locale={locale} />;
  if (catalogue.products.length === 0) {
    return (
      <p className="store-state" data-testid="store-empty">
        {s.catalogEmpty}
      </p>
    );
  }
  const shown = catalogue.products.filter((p) => kind === "all" || p.kind === kind);
  return (
    <>
      <Tabs
        value={kind}
        aria-label={s.categories}
        onValueChange={(v) => isStoreKind(v) && router.replace(storeHref(v), { scroll: false })}
        items={storeKinds.map((k) => ({ value: k, label: tabLabel(k, locale) }))}
      />
      {shown.length === 0 ? (
        <p className="store-state" data-testid="store-category-empty">
          {s.categoryEmpty}
        </p>
      ) : (
        <div className="store-grid" data-testid="store-grid">
          {shown.map((product) => {
            const stock = stockText(product, locale);
            return (
              <Link key={product.id} href={productHref(product.id, kind)} className="store-card" data-testid="store-card" data-product-id={product.id}>
                <ProductCover product={product} />
                <span className="store-card-name">{product.name}</span>
                <span className="store-card-foot">
                  <span className="store-card-price" data-testid="store-card-price">
                    {cardPrice(product, catalogue, locale)}
                  </span>
                  {stock && (
                    <Badge tone="success" data-testid="store-stock">
                      {stock}
                    </Badge>
                  )}
                </span>
              </Link>
            );
          })}
        </div>
      )}
    </>
  );
}

function middlewareOrigin(): string {
  try {
    return middlewareConfig().middlewareUrl;
  } catch {
    return "";
  }
}

function safeStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** Storage that forgets everything, for a page without local storage. */
const noStorage = { getItem: () => null, setItem: () => undefined, removeItem: () => undefined };

type Message = keyof typeof StoreTexts["en-US"] | null;

function ProductView({ id, backKind, source, onReload, locale }: { id: string; backKind: StoreKind | null; source: ReturnType<typeof useCatalogue>; onReload: () => void; locale: Locale }) {
  const s = StoreTexts[locale];
  const { catalogue, error } = source;
  const product = catalogue?.products.find((p) => p.id === id) ?? null;

  useEffect(() => {
    document.querySelector(".dash-scroll")?.scrollTo?.({ top: 0 });
  }, [id]);

  const back = (
    <Link href={storeHref(backKind ?? (product && isStoreKind(product.kind) ? product.kind : "all"))} className="store-back-link" data-testid="store-back">
      {s.backToStore}
    </Link>
  );
  let body: React.ReactNode;
  if (!catalogue && error) body = <LoadFailed locale={locale} onRetry={onReload} />;
  else if (!catalogue) body = <Placeholders locale={locale} />;
  else if (!product)
    body = (
      <p className="store-state" data-testid="product-missing">
        {s.productUnavailable}
      </p>
    );
  else body = <ProductPurchase key={product.id} product={product} catalogue={catalogue} onReload={onReload} locale={locale} />;
  return (
    <>
      <header className="store-header">
        <div>
          <h1 data-testid="page-title">{product ? product.name : s.title}</h1>
          {product?.kind === "blind_box" && <p>{s.blindBoxDescription}</p>}
        </div>
        <nav className="store-header-links">
          {back}
          <OrderHistoryLink />
        </nav>
      </header>
      {catalogue && error && (
        <p className="store-notice store-notice--error" role="alert" data-testid="store-failed">
          {s.catalogFailed}
        </p>
      )}
      {body}
    </>
  );
}

function blockedText(reason: BlockedReason, locale: Locale): string {
  switch (reason) {
    case "invalid":
      return TrafficPickerTexts[locale].invalid;
    case "cutoffPassed":
    case "cutoffUnavailable":
      return CommerceOfferTexts[locale][reason];
    default:
      return StoreTexts[locale][reason];
  }
}

function ProductPurchase({ product, catalogue, onReload, locale }: { product: Product; catalogue: Catalogue; onReload: () => void; locale: Locale }) {
  const { messages } = useI18n();
  const s = StoreTexts[locale];
  const pt = TrafficPickerTexts[locale];
  const o = CommerceOfferTexts[locale];
  const router = useRouter();
  const key = useMemo(() => pendingKey(middlewareOrigin(), product.id), [product.id]);
  const storage = () => safeStorage() ?? noStorage;
  const [pending, setPending] = useState<PendingCheckout | null>(() => readPending(storage(), key));
  const [chosen, setChosen] = useState<string | null>(null);
  const [typed, setTyped] = useState("1");
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<Message>(null);
  const [now, setNow] = useState(() => Date.now());
  const inFlight = useRef<AbortController | null>(null);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      inFlight.current?.abort();
    };
  }, []);

  const view = checkoutView({ product, catalogue, pending, chosen, typed, now });
  const money = (amount: number) => formatMoney(amount, product.currency, locale, catalogue);

  // The button gives way to the "ended" line when the cycle ends, without a reload.
  useEffect(() => {
    const refresh = () => setNow(Date.now());
    window.addEventListener("focus", refresh);
    let timer: number | undefined;
    if (view.recheckAt !== null) timer = window.setTimeout(refresh, recheckDelay(view.recheckAt, Date.now()));
    return () => {
      window.removeEventListener("focus", refresh);
      if (timer !== undefined) window.clearTimeout(timer);
    };
  }, [view.recheckAt, now]);

  const submit = async () => {
    if (inFlight.current || !view.canCheckout) return;
    const at = Date.now();
    if (product.kind === "traffic" && !pending) {
      const quote = view.cycleQuote;
      if (!quote || quote.cycle_ends_at_ms <= at) {
        setNow(at);
        return;
      }
    }
    const abort = new AbortController();
    inFlight.current = abort;
    setBusy(true);
    setMessage(null);
    const claimed = claimPending(
      storage(),
      key,
      product.revision,
      product.kind === "traffic" ? view.cycleQuote : null,
      view.channelId,
      view.pricing ? view.quantity : null,
      view.fee?.fee ?? 0,
    );
    setPending(claimed);
    if (differsFromScreen(claimed, view, pending !== null, product.kind === "traffic")) {
      // Another tab made this record: show it and wait for the next click.
      inFlight.current = null;
      setBusy(false);
      return;
    }
    try {
      const reply = await createCheckout(
        {
          product_id: product.id,
          request_id: claimed.request_id,
          revision: claimed.revision,
          ...(claimed.traffic_gb !== undefined ? { traffic_gb: claimed.traffic_gb } : {}),
          ...(claimed.payment_channel !== undefined ? { payment_channel: claimed.payment_channel } : {}),
          ...(claimed.fee_minor !== undefined && claimed.fee_minor !== 0 ? { fee_minor: claimed.fee_minor } : {}),
          ...(product.kind === "traffic" && claimed.traffic_quote_proof !== undefined ? { traffic_quote_proof: claimed.traffic_quote_proof } : {}),
        },
        abort.signal,
      );
      if (!alive.current || abort.signal.aborted) return;
      const orderId = orderIdOf(reply);
      releasePending(storage(), key, claimed);
      router.push(commerceOrderHref(orderId));
    } catch (error) {
      if (!alive.current || abort.signal.aborted) return;
      const refusal = checkoutRefusal(error);
      if (refusal) {
        releasePending(storage(), key, claimed);
        setPending(null);
        setMessage(refusal);
        if (refusal === "offerChanged" || refusal === "paymentUnavailable") onReload();
      } else {
        setMessage("createFailed");
      }
    } finally {
      if (inFlight.current === abort) {
        inFlight.current = null;
        if (alive.current) setBusy(false);
      }
    }
  };

  const locked = busy || pending !== null;
  const channelOptions = (view.channels ?? []).map((c) => {
    const unusable = c.fee === null || (c.fee !== undefined && !validChannelFee(c.fee));
    const base = view.pricing ? view.quote?.total : product.amount_minor;
    const own = unusable || base === undefined ? null : channelFee(base, c.fee, null);
    return {
      value: c.id,
      label: c.label,
      disabled: unusable,
      reason: unusable ? s.paymentUnavailable : undefined,
      description: own && own.fee > 0 ? messages.dashboard.orders.detail.handlingFee + " " + money(own.fee) : undefined,
    };
  });

  return (
    <div className="store-product" data-testid="product-view">
      <div className="store-product-cover">
        <ProductCover product={product} eager />
      </div>
      <div className="store-product-main">
        <OfferDetails product={product} purchasable={view.purchasable} locale={locale} />
      </div>
      <aside className="store-buy" data-testid="purchase">
        {view.pricing && (
          <TrafficPicker
            pricing={view.pricing}
            basePrice={product.amount_minor}
            currency={product.currency}
            catalogue={catalogue}
            locale={locale}
            typed={typed}
            quantity={view.quantity}
            quote={view.quote}
            disabled={locked}
            onTyped={setTyped}
          />
        )}
        <div className="store-amount">
          <span className="store-amount-label">{s.payable}</span>
          <strong className="store-amount-value" data-testid="store-total">
            {view.fee ? money(view.fee.total) : NO_AMOUNT}
          </strong>
          {view.quote && view.quote.saving > 0 && (
            <span className="store-saving" data-testid="store-saving">
              {pt.saved} {money(view.quote.saving)}
            </span>
          )}
        </div>
        <dl className="store-details store-summary">
          <div className="store-detail-row" data-testid="store-quantity">
            <dt>{view.pricing ? pt.quantity : s.quantity}</dt>
            <dd>{view.pricing ? (view.quote ? `${new Intl.NumberFormat(locale).format(view.quantity)} GiB × ${money(view.quote.unit)}` : NO_AMOUNT) : "1"}</dd>
          </div>
          {view.fee && view.fee.fee > 0 && (
            <div className="store-detail-row" data-testid="store-fee">
              <dt>{messages.dashboard.orders.detail.handlingFee}</dt>
              <dd>{money(view.fee.fee)}</dd>
            </div>
          )}
          {product.kind === "traffic" && (
            <div className="store-detail-row" data-testid="store-cutoff">
              <dt>{pending ? o.savedCutoff : o.cutoff}</dt>
              <dd>{view.cycleQuote ? formatCutoff(view.cycleQuote.cycle_ends_at_ms, locale) : NO_AMOUNT}</dd>
            </div>
          )}
        </dl>
        {view.showChannels && (
          <div className="store-channels">
            <h3 id="store-channels-title">{s.paymentMethod}</h3>
            <RadioList
              aria-labelledby="store-channels-title"
              value={view.channel?.id ?? null}
              options={channelOptions}
              disabled={locked}
              onValueChange={(v) => {
                setChosen(v);
                setMessage(null);
              }}
            />
          </div>
        )}
        {view.sandbox && (
          <p className="store-notice" data-testid="store-sandbox">
            {s.testMode}
          </p>
        )}
        {message ? (
          <p className="store-notice store-notice--error" role="alert" data-testid="store-message">
            {s[message]}
          </p>
        ) : (
          pending && (
            <p className="store-notice" data-testid="store-recover-help">
              {s.recoverHelp}
            </p>
          )
        )}
        {view.canCheckout ? (
          <PillButton className="store-checkout" busy={busy} onClick={() => void submit()} data-testid="store-checkout">
            {busy ? s.creating : pending ? s.resuming : s.checkout}
          </PillButton>
        ) : (
          <p className="store-blocked" role="status" data-testid="store-blocked">
            {blockedText(view.blocked!, locale)}
          </p>
        )}
      </aside>
    </div>
  );
}
