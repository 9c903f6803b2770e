"use client";

import Link from "next/link";
import { useRouter } from "next/navigation";
import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { Badge, PillButton } from "@/components/kit";
import { CommerceError, getCommerceOrder } from "@/lib/commerce/client";
import { formatBytes, formatMoney, NO_AMOUNT } from "@/lib/commerce/money";
import { orderCreatedMs, securePaymentUrl, trafficPackView, type CommerceOrder } from "@/lib/commerce/order";
import { CommerceOfferTexts } from "@/lib/i18n/commerce-offer-texts";
import { CommerceOrderTexts, commerceState, type CommerceStateTone } from "@/lib/i18n/commerce-order-texts";
import { useI18n } from "@/lib/i18n/locale-provider";
import { StoreTexts } from "@/lib/i18n/store-texts";
import { inDesktopShell, invokeCommand } from "@/lib/native-bridge";
import { COMMERCE_ORDER_RETURNED, commerceLoginPath, commerceOrderFromUrl } from "@/lib/panel/deep-links";
import { clearSession, readAuthData, useSessionWatch } from "@/lib/panel/session";
import { BackendCommands } from "@/lib/stored-keys";
import { BlindBoxPanel } from "./blind-box";
import { CopyButton } from "./copy-button";
import { DeliveryMarkdown } from "./delivery-markdown";
import "./commerce-order.css";

const toneOfBadge: Record<CommerceStateTone, "warning" | "success" | "neutral" | "danger"> = { warning: "warning", success: "success", neutral: "neutral", error: "danger" };

/** Local date and time of a cutoff: numeric year, short month, day, 24-hour time with seconds. */
function cutoffText(ms: number, locale: string): string {
  return new Intl.DateTimeFormat(locale, { year: "numeric", month: "short", day: "numeric", hour: "2-digit", minute: "2-digit", second: "2-digit", hourCycle: "h23" }).format(ms);
}

const dateTime = (ms: number | null, locale: string) => (ms === null ? NO_AMOUNT : new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeStyle: "medium" }).format(ms));

/** The commerce order view; it lives for one session revision and one order id. */
export function CommerceOrderPage({ id }: { id: string }) {
  const session = useSessionWatch();
  if (session.revision === 0) {
    return (
      <main className="order-page" data-testid="order-page" aria-busy="true">
        <div className="order-placeholder" />
      </main>
    );
  }
  return <CommerceOrderView key={session.revision + ":" + id} id={id} />;
}

type View = { phase: "loading" | "ready" | "failed"; order: CommerceOrder | null; name: string | null };

function CommerceOrderView({ id }: { id: string }) {
  const { locale } = useI18n();
  const t = CommerceOrderTexts[locale];
  const router = useRouter();
  const [view, setView] = useState<View>({ phase: "loading", order: null, name: null });
  const [refreshing, setRefreshing] = useState(false);
  const running = useRef<AbortController | null>(null);
  const again = useRef(false);
  const left = useRef(false);
  const loadRef = useRef<() => void>(() => undefined);

  /** The sign-in step: only on this order's returned address, and only while the session is the one the request began with. */
  const signIn = useCallback(
    (sessionAtStart: string | null): boolean => {
      if (left.current || commerceOrderFromUrl(window.location.href) !== id.toLowerCase()) return false;
      const now = readAuthData();
      if (now !== null && now !== sessionAtStart) return false;
      left.current = true;
      running.current?.abort();
      setView({ phase: "loading", order: null, name: null });
      if (now !== null) clearSession();
      router.replace(commerceLoginPath(id));
      return true;
    },
    [id, router],
  );

  const load = useCallback(async () => {
    const controller = new AbortController();
    running.current = controller;
    setRefreshing(true);
    const session = readAuthData();
    try {
      if (!session) {
        if (!signIn(session)) setView((v) => ({ phase: "failed", order: null, name: v.name }));
        return;
      }
      const order = await getCommerceOrder<CommerceOrder>(id, controller.signal);
      if (controller.signal.aborted || left.current) return;
      if (!order || typeof order !== "object" || typeof order.id !== "string" || order.id.toLowerCase() !== id.toLowerCase()) throw new Error("COMMERCE_ORDER_MISMATCH");
      setView({ phase: "ready", order, name: typeof order.product_name === "string" && order.product_name.trim() ? order.product_name : null });
    } catch (error) {
      if (controller.signal.aborted || left.current) return;
      if ((error instanceof CommerceError && error.status === 401) || readAuthData() === null) {
        if (signIn(session)) return;
      }
      // Another account's session: this view gives way to the next revision's.
      if (readAuthData() !== session) return;
      setView((v) => ({ phase: "failed", order: null, name: v.name }));
    } finally {
      if (running.current === controller) {
        running.current = null;
        setRefreshing(false);
        if (again.current && !left.current) {
          again.current = false;
          loadRef.current();
        }
      }
    }
  }, [id, signIn]);
  loadRef.current = () => void load();

  useEffect(() => {
    left.current = false;
    void load();
    const quiet = () => {
      if (!running.current && !left.current) void load();
    };
    const onVisibility = () => {
      if (document.visibilityState === "visible") quiet();
    };
    const onReturned = () => {
      if (left.current) return;
      if (running.current) again.current = true;
      else void load();
    };
    document.addEventListener("visibilitychange", onVisibility);
    window.addEventListener("focus", quiet);
    window.addEventListener(COMMERCE_ORDER_RETURNED, onReturned);
    return () => {
      left.current = true;
      running.current?.abort();
      document.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("focus", quiet);
      window.removeEventListener(COMMERCE_ORDER_RETURNED, onReturned);
    };
  }, [load]);

  const reload = useCallback(() => {
    running.current?.abort();
    running.current = null;
    again.current = false;
    void load();
  }, [load]);

  const onRevealed = useCallback(
    (reply: CommerceOrder) =>
      setView((v) => (v.order && typeof reply.id === "string" && reply.id.toLowerCase() === v.order.id.toLowerCase() ? { ...v, order: { ...v.order, ...reply } } : v)),
    [],
  );

  const order = view.order;
  return (
    <main className="order-page commerce-order" data-testid="commerce-order" data-phase={view.phase}>
      <header className="order-header commerce-order-header">
        <Link className="commerce-order-back" href="/dashboard/profile/orders/" data-testid="commerce-order-back">
          ← {t.backToOrders}
        </Link>
        <h1 data-testid="commerce-order-title">{view.name ?? t.orderDetails}</h1>
        <p className="order-mono commerce-order-id">{id}</p>
      </header>
      {view.phase === "failed" ? (
        <section className="order-missing" data-testid="commerce-order-failed">
          <p>{t.detailFailed}</p>
          <PillButton variant="secondary" onClick={reload} data-testid="commerce-order-retry">
            {t.retry}
          </PillButton>
        </section>
      ) : !order ? (
        <div className="order-placeholder" aria-busy="true" aria-label={t.loading} />
      ) : (
        <div className="commerce-order-cards">
          <OrderCard order={order} refreshing={refreshing} onRefresh={reload} />
          <Delivery order={order} />
          <TrafficPackCard order={order} />
          {order.blind_box && typeof order.blind_box === "object" && <BlindBoxPanel key={order.id} order={order} onSessionLost={signIn} onRevealed={onRevealed} />}
        </div>
      )}
    </main>
  );
}

function StateBadge({ state, name }: { state: unknown; name: string }) {
  const { locale } = useI18n();
  const s = commerceState(CommerceOrderTexts[locale], state);
  return (
    <Badge tone={toneOfBadge[s.tone]} aria-label={name + ": " + s.text}>
      {s.text}
    </Badge>
  );
}

function OrderCard({ order, refreshing, onRefresh }: { order: CommerceOrder; refreshing: boolean; onRefresh: () => void }) {
  const { locale, messages } = useI18n();
  const t = CommerceOrderTexts[locale];
  const payable = order.payment_status === "pending" && order.traffic_pack?.cycle_closed !== true;
  return (
    <section className="order-card" data-testid="commerce-order-card">
      <div className="order-status-row">
        <h2 className="order-section-title">{t.orderDetails}</h2>
        <PillButton variant="secondary" size="sm" onClick={onRefresh} busy={refreshing} data-testid="commerce-order-refresh">
          {t.refreshOrder}
        </PillButton>
      </div>
      <p className="commerce-order-amount" data-testid="commerce-order-amount">
        {formatMoney(order.amount_minor, order.currency, locale, order)}
      </p>
      <dl className="order-lines">
        <div>
          <dt>{t.payment}</dt>
          <dd data-testid="commerce-order-payment">
            <StateBadge state={order.payment_status} name={t.payment} />
          </dd>
        </div>
        <div>
          <dt>{t.fulfillment}</dt>
          <dd data-testid="commerce-order-fulfilment">
            <StateBadge state={order.fulfillment_status} name={t.fulfillment} />
          </dd>
        </div>
        <div>
          <dt>{messages.dashboard.orders.detail.createdAt}</dt>
          <dd data-testid="commerce-order-created">{dateTime(orderCreatedMs(order), locale)}</dd>
        </div>
      </dl>
      {order.sandbox === true && (
        <p className="commerce-order-sandbox" data-testid="commerce-order-sandbox">
          {StoreTexts[locale].testMode}
        </p>
      )}
      {payable && <PaymentButton url={order.payment_url} />}
    </section>
  );
}

function PaymentButton({ url }: { url: unknown }) {
  const { locale } = useI18n();
  const t = CommerceOrderTexts[locale];
  const [busy, setBusy] = useState(false);
  const safe = securePaymentUrl(url);
  if (!safe) {
    return (
      <p className="order-muted" data-testid="commerce-order-preparing">
        {t.paymentPreparing}
      </p>
    );
  }
  if (!inDesktopShell()) {
    return (
      <a className="order-next" href={safe} target="_blank" rel="noopener noreferrer" data-testid="commerce-order-pay">
        {t.openPayment}
      </a>
    );
  }
  const openPage = async () => {
    if (busy) return;
    setBusy(true);
    try {
      // The shell opens it in the system browser; the main window keeps the application.
      await invokeCommand(BackendCommands.openCheckoutPayment, { url: safe });
    } catch {
      toast.error(t.openFailed, { id: "commerce-order-open" });
    } finally {
      setBusy(false);
    }
  };
  return (
    <PillButton className="order-pay" busy={busy} disabled={busy} onClick={() => void openPage()} data-testid="commerce-order-pay">
      {t.openPayment}
    </PillButton>
  );
}

function Delivery({ order }: { order: CommerceOrder }) {
  const { locale } = useI18n();
  const t = CommerceOrderTexts[locale];
  const revoked = order.delivered_code_revoked === true;
  const code = typeof order.delivered_code === "string" && order.delivered_code !== "" ? order.delivered_code : null;
  if (!revoked && code === null) return null;
  return (
    <section className="order-card" data-testid="commerce-order-delivery">
      <h2 className="order-section-title">{t.checkoutCode}</h2>
      {revoked ? (
        <p className="order-muted" data-testid="commerce-order-revoked">
          {t.checkoutCodeRevoked}
        </p>
      ) : order.delivered_code_format === "markdown" ? (
        <DeliveryMarkdown source={code!} />
      ) : (
        <div className="commerce-order-code">
          <code data-testid="commerce-order-code">{code}</code>
          <CopyButton text={code!} label={t.checkoutCode} />
        </div>
      )}
    </section>
  );
}

function TrafficPackCard({ order }: { order: CommerceOrder }) {
  const { locale } = useI18n();
  const t = CommerceOfferTexts[locale];
  const pack = trafficPackView(order.traffic_pack);
  if (!pack) return null;
  const size = (v: number | null) => (v === null ? NO_AMOUNT : formatBytes(v, locale));
  return (
    <section className="order-card" data-testid="commerce-order-traffic">
      <h2 className="order-section-title">{t.trafficDetails}</h2>
      <dl className="order-lines">
        <div>
          <dt>{t.grantedByOrder}</dt>
          <dd data-testid="traffic-granted">{size(pack.granted)}</dd>
        </div>
        <div>
          <dt>{t.currentPanelRemaining}</dt>
          <dd data-testid="traffic-current">{size(pack.current)}</dd>
        </div>
        {pack.atDelivery !== null && (
          <div>
            <dt>{t.panelRemainingAtDelivery}</dt>
            <dd data-testid="traffic-at-delivery">{size(pack.atDelivery)}</dd>
          </div>
        )}
        {pack.deliveredAt !== null && (
          <div>
            <dt>{t.deliveryConfirmedAt}</dt>
            <dd data-testid="traffic-delivered-at">{cutoffText(pack.deliveredAt, locale)}</dd>
          </div>
        )}
        {pack.updatedAt !== null && (
          <div>
            <dt>{t.panelObservedAt}</dt>
            <dd data-testid="traffic-updated-at">{cutoffText(pack.updatedAt, locale)}</dd>
          </div>
        )}
        {pack.cutoff !== null && (
          <div>
            <dt>{t.cutoff}</dt>
            <dd data-testid="traffic-cutoff">{cutoffText(pack.cutoff, locale)}</dd>
          </div>
        )}
      </dl>
      {pack.closed && (
        <p className="order-muted" data-testid="traffic-closed">
          {t.cycleClosed}
        </p>
      )}
    </section>
  );
}
