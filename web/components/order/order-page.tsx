"use client";

import Link from "next/link";
import { useSearchParams } from "next/navigation";
import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { Badge, Dialog, PillButton, RadioList, type BadgeTone } from "@/components/kit";
import { PlanContent } from "@/components/plans/plan-content";
import { ErrorTextMapper, errorMessage } from "@/lib/error-text-mapper";
import { ConnectionTexts } from "@/lib/i18n/connection-texts";
import { useI18n } from "@/lib/i18n/locale-provider";
import { PaymentTexts } from "@/lib/i18n/payment-texts";
import { inDesktopShell, invokeCommand } from "@/lib/native-bridge";
import { formatPanelAmount, isPPanel } from "@/lib/panel/client";
import {
  cancelOrder,
  fetchOrder,
  fetchOrderStatus,
  fetchPanelConfig,
  fetchPaymentMethods,
  handlingFee,
  isStripeCardMethod,
  orderStatusLabel,
  payableAmount,
  startCheckout,
  type PanelOrder,
  type PaymentMethod,
  type PaymentSession,
} from "@/lib/panel/orders";
import { BackendCommands } from "@/lib/stored-keys";
import { CardEntry, type CardTokenizer } from "./card-entry";
import { CommerceOrderPage } from "./commerce-order-view";
import { PaymentQr } from "./payment-qr";
import "./order.css";

export const FOLLOW_EVERY_MS = 3000;

const statusTones: BadgeTone[] = ["warning", "info", "neutral", "success", "brand"];

/** "Handling fee 2.5% + ¥0.30": the percentage and the fixed part, each when above 0. */
export function feeText(method: PaymentMethod, prefix: string, symbol: string): string | null {
  const parts: string[] = [];
  if ((method.handling_fee_percent ?? 0) > 0) parts.push(method.handling_fee_percent + "%");
  if ((method.handling_fee_fixed ?? 0) > 0) parts.push(formatPanelAmount(method.handling_fee_fixed, symbol));
  return parts.length ? prefix + " " + parts.join(" + ") : null;
}

const positive = (v: unknown) => (typeof v === "number" && v > 0 ? v : 0);
const panelTime = (seconds: number | null | undefined) => (seconds ? new Date(seconds * 1000).toLocaleString() : "");
const sessionErrors = new Set(["PPanel did not return a usable payment session", "INVALID_CHECKOUT_RESPONSE"]);

const commerceOrderId = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;

type Load = { state: "loading" } | { state: "failed"; text: string } | { state: "missing" } | { state: "ready"; order: PanelOrder };

/** `/dashboard/order/`: a commerce order with `source=commerce`, else the panel order `id`. */
export function OrderPage() {
  const params = useSearchParams();
  const id = params.get("id");
  if (params.get("source") === "commerce" && id !== null && commerceOrderId.test(id)) return <CommerceOrderPage id={id} />;
  return <PanelOrderView key={id ?? ""} tradeNo={id} />;
}

function PanelOrderView({ tradeNo }: { tradeNo: string | null }) {
  const { locale, messages } = useI18n();
  const d = messages.dashboard.orders.detail;
  const orderTexts = messages.dashboard.orders;
  const pay = PaymentTexts[locale];
  const ppanel = isPPanel();
  const [load, setLoad] = useState<Load>(tradeNo ? { state: "loading" } : { state: "missing" });
  const [symbol, setSymbol] = useState("¥");
  const [methods, setMethods] = useState<PaymentMethod[]>([]);
  const [methodId, setMethodId] = useState<number | null>(null);
  const [session, setSession] = useState<PaymentSession | null>(null);
  const [following, setFollowing] = useState(false);
  const [busy, setBusy] = useState(false);
  const [settling, setSettling] = useState(false);
  const [cancelOpen, setCancelOpen] = useState(false);
  const [cancelling, setCancelling] = useState(false);
  const [tokenizer, setTokenizer] = useState<CardTokenizer | null>(null);
  const left = useRef(false);
  const attempt = useRef(0);

  useEffect(
    () => () => {
      left.current = true;
    },
    [],
  );

  const order = load.state === "ready" ? load.order : null;

  const reload = useCallback(async () => {
    if (!tradeNo) return null;
    const { data } = await fetchOrder(tradeNo);
    if (left.current) return null;
    if (!data) {
      setLoad({ state: "failed", text: ConnectionTexts[locale].loadFailed });
      return null;
    }
    setLoad({ state: "ready", order: data });
    return data;
  }, [tradeNo, locale]);

  const loadAll = useCallback(async () => {
    if (!tradeNo) return;
    const run = ++attempt.current;
    setLoad({ state: "loading" });
    fetchPanelConfig().then(
      ({ data }) => run === attempt.current && !left.current && data?.currency_symbol && setSymbol(data.currency_symbol),
      () => undefined,
    );
    let loaded: PanelOrder | null;
    try {
      loaded = await reload();
    } catch (error) {
      if (run === attempt.current && !left.current) setLoad({ state: "failed", text: ErrorTextMapper(error) });
      return;
    }
    if (!loaded || run !== attempt.current) return;
    if (!(ppanel || (loaded.status === 0 && positive(loaded.total_amount) > 0))) return;
    if (ppanel && loaded.payment && loaded.payment.id) {
      setMethods([loaded.payment]);
      setMethodId(loaded.payment.id);
      return;
    }
    try {
      const { data } = await fetchPaymentMethods();
      if (left.current || run !== attempt.current) return;
      setMethods(data);
      setMethodId(data.some((m) => m.id === loaded!.payment_id) ? (loaded.payment_id as number) : (data[0]?.id ?? null));
      if (data.length === 0) toast.warning(d.noPaymentMethods);
    } catch {
      if (!left.current) toast.error(d.paymentMethodsError, { id: "order-methods" });
    }
  }, [tradeNo, ppanel, reload, d.noPaymentMethods, d.paymentMethodsError]);

  useEffect(() => {
    void loadAll();
  }, [loadAll]);

  // Following: at once, every 3 s and on visibility changes, never while hidden or while a check runs.
  const status = order?.status;
  useEffect(() => {
    if (!following || !tradeNo || (status !== 0 && status !== 1)) return;
    let running = false;
    let live = true;
    const check = async () => {
      if (running || document.hidden) return;
      running = true;
      try {
        const { data: now } = await fetchOrderStatus(tradeNo);
        if (!live || left.current || now === status) return;
        const fresh = await fetchOrder(tradeNo);
        const next = fresh.data;
        if (!live || left.current || !next || next.trade_no !== tradeNo || next.status === status) return;
        setLoad({ state: "ready", order: next });
        if (next.status !== 0) setSession((s) => (s?.type === 0 ? null : s));
        if (next.status !== 0) setSettling(false);
        if (next.status > 1) setFollowing(false);
      } catch {
        // the next check tries again
      } finally {
        running = false;
      }
    };
    void check();
    const timer = window.setInterval(check, FOLLOW_EVERY_MS);
    document.addEventListener("visibilitychange", check);
    return () => {
      live = false;
      window.clearInterval(timer);
      document.removeEventListener("visibilitychange", check);
    };
  }, [following, tradeNo, status]);

  if (load.state === "missing") {
    return (
      <main className="order-page" data-testid="order-page">
        <section className="order-missing" data-testid="order-missing">
          <h1>{d.notFound}</h1>
          <p>{d.notFoundDesc}</p>
        </section>
      </main>
    );
  }
  if (load.state === "loading") {
    return (
      <main className="order-page" data-testid="order-page" aria-busy="true">
        <div className="order-placeholder" />
      </main>
    );
  }
  if (load.state === "failed") {
    return (
      <main className="order-page" data-testid="order-page">
        <section className="order-missing" data-testid="order-failed">
          <p>{load.text}</p>
          <PillButton variant="secondary" onClick={() => loadAll()}>
            {d.retry}
          </PillButton>
        </section>
      </main>
    );
  }

  const o = load.order;
  const method = methods.find((m) => m.id === methodId) ?? null;
  const pending = o.status === 0;
  const fee = handlingFee(o, method, ppanel);
  const payable = payableAmount(o, fee);
  const original = positive(o.total_amount) + positive(o.discount_amount) + positive(o.surplus_amount) + positive(o.balance_amount);
  const deposit = o.plan_id === 0 || o.cycle === "deposit";
  const card = !ppanel && pending && payable > 0 && isStripeCardMethod(method);
  const label = orderStatusLabel(o, orderTexts);
  const pill = o.ppanel_status_detail === "failed" ? "danger" : o.status === 0 || o.status === 1 ? "warning" : o.status === 3 ? "success" : "neutral";

  const chooseMethod = (value: string) => {
    setMethodId(Number(value));
    setSession(null);
    setSettling(false);
    setFollowing(false);
  };

  const payNow = async () => {
    if (!pending || busy || cancelling || settling) return;
    if ((payable > 0 || ppanel) && !method) {
      toast.warning(d.selectPaymentMethod);
      return;
    }
    setBusy(true);
    setSession(null);
    const failed = payable > 0 ? d.paymentFailed : d.activateFailed;
    try {
      const token = card && tokenizer ? await tokenizer() : undefined;
      if (card && !token) throw new Error(failed);
      const next = await startCheckout({ trade_no: o.trade_no, method: method?.id ?? 0, token });
      if (left.current) return;
      if (next.type === 1) {
        // The main window stays on the application's own pages: the shell opens payment pages in the system browser.
        if (inDesktopShell()) await invokeCommand(BackendCommands.openCheckoutPayment, { url: next.data });
        else window.location.assign(next.data);
      } else if (next.type === 0) setSession(next);
      else setSettling(true);
      setFollowing(true);
    } catch (error) {
      if (left.current) return;
      if (sessionErrors.has(errorMessage(error))) toast.error(ErrorTextMapper(error));
      toast.error(failed, { id: "order-pay" });
    } finally {
      setBusy(false);
    }
  };

  const confirmCancel = async () => {
    setCancelling(true);
    setFollowing(false);
    setSession(null);
    try {
      await cancelOrder(o.trade_no);
      await reload();
      setCancelOpen(false);
      toast.success(d.cancelSuccess);
    } catch (error) {
      toast.error(errorMessage(error) || d.cancelFailed, { id: "api-error-" + (errorMessage(error) || d.cancelFailed) });
    } finally {
      setCancelling(false);
    }
  };

  const payLabel = payable > 0 ? (busy || settling ? d.paying : d.payNow) : busy || settling ? d.activating : d.activate;

  return (
    <main className="order-page" data-testid="order-page" data-status={o.status}>
      <header className="order-header">
        <div>
          <h1>{d.title}</h1>
          <p>{d.description}</p>
        </div>
      </header>
      <div className="order-columns">
        <div className="order-main">
          <section className="order-card" data-testid="order-status">
            <div className="order-status-row">
              <h2 className="order-section-title">{d.orderStatus}</h2>
              <Badge tone={statusTones[o.status] ?? "neutral"} data-testid="order-status-badge">
                {label}
              </Badge>
            </div>
            <span className={"order-pill order-pill--" + pill} data-testid="order-status-pill">
              {label}
            </span>
          </section>
          <section className="order-card">
            <h2 className="order-section-title">{d.orderInfo}</h2>
            <dl className="order-lines">
              <div>
                <dt>{d.tradeNo}</dt>
                <dd className="order-mono" data-testid="order-trade-no">
                  {o.trade_no}
                </dd>
              </div>
              <div>
                <dt>{d.createdAt}</dt>
                <dd>{panelTime(o.created_at)}</dd>
              </div>
              {o.paid_at ? (
                <div>
                  <dt>{d.paidAt}</dt>
                  <dd>{panelTime(o.paid_at)}</dd>
                </div>
              ) : null}
              {positive(o.balance_amount) > 0 && (
                <div>
                  <dt>{d.balanceAmount}</dt>
                  <dd>{formatPanelAmount(o.balance_amount, symbol)}</dd>
                </div>
              )}
            </dl>
          </section>
          <section className="order-card" data-testid="order-plan">
            {deposit ? (
              <>
                <h2 className="order-section-title">{d.depositDetails}</h2>
                <p className="order-strong">{d.depositOrder}</p>
                <p className="order-muted">{d.depositOrderDesc}</p>
              </>
            ) : o.plan ? (
              <>
                <h2 className="order-section-title">{d.planDetails}</h2>
                <p className="order-strong">{o.plan.name}</p>
                <PlanContent content={o.plan.content} />
              </>
            ) : (
              <>
                <h2 className="order-section-title">{d.planDetails}</h2>
                <p className="order-muted">{d.noPlanInfo}</p>
              </>
            )}
          </section>
          {pending && methods.length > 0 && (
            <section className="order-card" aria-labelledby="order-methods">
              <h2 id="order-methods" className="order-section-title">
                {d.paymentMethod}
              </h2>
              <RadioList
                aria-labelledby="order-methods"
                value={methodId === null ? null : String(methodId)}
                onValueChange={chooseMethod}
                disabled={busy || cancelling}
                options={methods.map((m) => ({
                  value: String(m.id),
                  label: m.name,
                  description: feeText(m, d.handlingFee, symbol) ?? undefined,
                  icon: m.icon ? <img src={m.icon} alt="" width={20} height={20} /> : undefined,
                }))}
              />
              {card && method && <CardEntry key={method.id} methodId={method.id} onTokenizer={(t) => setTokenizer(() => t)} />}
            </section>
          )}
          {session?.type === 0 && (
            <section className="order-card order-qr-card" data-testid="order-qr">
              <h2 className="order-section-title">{d.scanToPay}</h2>
              <PaymentQr text={session.data} label={pay.qrLabel} />
              <p className="order-muted">{d.scanQRCodeHint}</p>
            </section>
          )}
        </div>
        <section className="order-card order-summary" data-testid="order-summary">
          <h2 className="order-section-title">{d.summary}</h2>
          <dl className="order-lines">
            <div>
              <dt>{d.originalPrice}</dt>
              <dd>{formatPanelAmount(original, symbol)}</dd>
            </div>
            {positive(o.surplus_amount) > 0 && (
              <div>
                <dt>{d.surplusDeduction}</dt>
                <dd>{"-" + formatPanelAmount(o.surplus_amount, symbol)}</dd>
              </div>
            )}
            {positive(o.discount_amount) > 0 && (
              <div>
                <dt>{d.discount}</dt>
                <dd>{"-" + formatPanelAmount(o.discount_amount, symbol)}</dd>
              </div>
            )}
            {positive(o.balance_amount) > 0 && (
              <div>
                <dt>{d.balanceDeduction}</dt>
                <dd>{"-" + formatPanelAmount(o.balance_amount, symbol)}</dd>
              </div>
            )}
            {fee > 0 && (
              <div>
                <dt>{d.handlingFee}</dt>
                <dd data-testid="order-fee">{"+" + formatPanelAmount(fee, symbol)}</dd>
              </div>
            )}
            <div className="order-total">
              <dt>{d.payableAmount}</dt>
              <dd data-testid="order-payable">{formatPanelAmount(payable, symbol)}</dd>
            </div>
          </dl>
          {pending ? (
            <>
              <PillButton className="order-pay" busy={busy} disabled={settling || cancelling || (card && !tokenizer)} onClick={payNow} data-testid="order-pay">
                {payLabel}
              </PillButton>
              <PillButton variant="secondary" className="order-cancel" disabled={busy || cancelling} onClick={() => setCancelOpen(true)} data-testid="order-cancel">
                {d.cancelOrder}
              </PillButton>
              <p className="order-muted order-hint">{d.paymentHint}</p>
            </>
          ) : o.status === 3 ? (
            <Link className="order-next" href="/dashboard/" data-testid="order-back">
              {d.backToDashboard}
            </Link>
          ) : o.status === 2 || o.status === 4 ? (
            <Link className="order-next" href="/dashboard/plan/" data-testid="order-buy-again">
              {d.buyAgain}
            </Link>
          ) : null}
        </section>
      </div>
      <Dialog
        open={cancelOpen}
        onOpenChange={(open) => !cancelling && setCancelOpen(open)}
        locked={cancelling}
        title={d.cancelConfirm}
        description={d.cancelConfirmDesc}
        footer={
          <>
            <PillButton variant="secondary" disabled={cancelling} onClick={() => setCancelOpen(false)} data-testid="cancel-close">
              {messages.dashboard.home.close}
            </PillButton>
            <PillButton variant="danger" busy={cancelling} onClick={confirmCancel} data-testid="cancel-confirm">
              {cancelling ? d.cancelling : d.cancelOrder}
            </PillButton>
          </>
        }
      />
    </main>
  );
}
