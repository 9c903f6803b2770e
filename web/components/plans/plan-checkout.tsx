"use client";

import Link from "next/link";
import { useRouter } from "next/navigation";
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { PillButton, RadioList, TextField } from "@/components/kit";
import { ErrorTextMapper, errorMessage } from "@/lib/error-text-mapper";
import { useI18n } from "@/lib/i18n/locale-provider";
import { fillText } from "@/lib/i18n/locales";
import { PaymentTexts } from "@/lib/i18n/payment-texts";
import { formatPanelAmount, getSubscription, isPPanel } from "@/lib/panel/client";
import { createOrder, fetchPaymentMethods, type PaymentMethod } from "@/lib/panel/orders";
import { checkCoupon, couponDiscount, cyclePrice, pricedCycles, type Coupon, type CycleKey, type Plan } from "@/lib/panel/plans";
import type { PanelSubscription } from "@/lib/panel/types";
import { useThemeConfig } from "@/lib/theme/theme-config-provider";
import { PlanConflictDialog } from "./conflict-dialog";
import { PlanContent } from "./plan-content";
import { StockBadge } from "./plan-list";
import { cycleLabel, cycleShare, discountPercent, fullPrice, readPlanContent } from "./plan-rules";
import { planIdFrom } from "./plans-page";
import { usePlansAndConfig } from "./use-plans";

const LIST = "/dashboard/plan/";

/** The error's mapped text, or the fallback when it carries none. */
function failureText(error: unknown, fallback: string): string {
  return errorMessage(error) ? ErrorTextMapper(error) : fallback;
}
const toastError = (text: string) => toast.error(text, { id: "api-error-" + text });

/** The plan the user holds now, when it is still running. */
function activePlan(sub: PanelSubscription | null | undefined): { id: number; name: string | null } | null {
  if (!sub || sub.plan_id === null || sub.plan_id === undefined) return null;
  if (sub.expired_at !== null && sub.expired_at !== undefined && sub.expired_at * 1000 <= Date.now()) return null;
  return { id: Number(sub.plan_id), name: sub.plan?.name ?? null };
}

type CouponState = { code: string; held: false } | { code: string; held: true; coupon: Coupon | null };

export function PlanCheckout({ rawId, cycle: queryCycle, quantity: queryQuantity }: { rawId: string; cycle: string | null; quantity: string | null }) {
  const { locale, messages } = useI18n();
  const t = messages.dashboard.checkout;
  const names = messages.dashboard.plans.cycles;
  const detail = messages.dashboard.orders.detail;
  const pay = PaymentTexts[locale];
  const theme = useThemeConfig();
  const router = useRouter();
  const id = planIdFrom(rawId);
  const load = usePlansAndConfig("$");
  const ppanel = isPPanel();
  const [chosenCycle, setCycle] = useState<CycleKey | null>(null);
  const [coupon, setCoupon] = useState<CouponState>({ code: "", held: false });
  const [checking, setChecking] = useState(false);
  const [methods, setMethods] = useState<PaymentMethod[]>([]);
  const [method, setMethod] = useState<number | null>(null);
  const [creating, setCreating] = useState(false);
  const [conflict, setConflict] = useState<{ open: boolean; name: string | null }>({ open: false, name: null });
  const subscription = useRef<Promise<{ id: number; name: string | null } | null> | null>(null);
  const left = useRef(false);

  const stillHere = () => !left.current && new URLSearchParams(window.location.search).get("id") === rawId;
  useEffect(
    () => () => {
      left.current = true;
    },
    [],
  );

  const plan: Plan | null = load.state === "ready" && id !== null ? (load.plans.find((p) => p.id === id) ?? null) : null;
  const symbol = load.state === "ready" ? load.symbol : "$";

  useEffect(() => {
    const back = (text: string) => {
      toastError(text);
      router.replace(LIST);
    };
    if (id === null) back(t.notFound);
    else if (load.state === "failed") back(failureText(load.error, t.loadingFailed));
    else if (load.state === "ready" && !load.plans.some((p) => p.id === id)) back(t.notFound);
  }, [id, load, router, t.notFound, t.loadingFailed]);

  useEffect(() => {
    if (!plan) return;
    if (ppanel) {
      fetchPaymentMethods().then(
        ({ data }) => {
          if (!stillHere()) return;
          setMethods(data);
          setMethod(data[0]?.id ?? null);
        },
        (error) => stillHere() && toastError(failureText(error, pay.paymentMethodsFailed)),
      );
    }
    if (theme.enablePlanConflictDialog) {
      subscription.current = getSubscription().then(
        ({ data }) => activePlan(data),
        () => null,
      );
    }
    // Loaded once per plan; the checkout is rebuilt when the plan changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [plan?.id]);

  if (!plan) {
    return (
      <main className="checkout-page" data-testid="checkout-page" aria-busy="true">
        <div className="checkout-placeholder" data-testid="checkout-placeholder" />
      </main>
    );
  }
  const priced = pricedCycles(plan);
  const asked = priced.find((k) => k === queryCycle);
  const cycle = chosenCycle ?? asked ?? priced[0] ?? null;
  if (cycle === null) {
    return (
      <main className="checkout-page" data-testid="checkout-page">
        <section className="checkout-missing" data-testid="checkout-missing">
          <h1>{t.missingTitle}</h1>
          <p>{t.missingDescription}</p>
          <Link href={LIST}>{t.backToPlans}</Link>
        </section>
      </main>
    );
  }

  const original = cyclePrice(plan, cycle) ?? 0;
  const held = coupon.held ? coupon : null;
  const discount = held ? couponDiscount(held.coupon, original) : 0;
  const total = Math.max(0, original - discount);
  const recommended = (() => {
    const c = readPlanContent(plan.content);
    return c.kind === "features" && c.recommended;
  })();

  const chooseCycle = (next: CycleKey) => {
    setCycle(next);
    if (coupon.held) setCoupon({ code: coupon.code, held: false });
  };

  const applyCoupon = async () => {
    const code = coupon.code.trim();
    if (code === "") {
      toast.warning(t.coupon.empty);
      return;
    }
    if (ppanel) {
      // PPanel checks the code when the order is made.
      setCoupon({ code, held: true, coupon: null });
      toast.success(t.coupon.apply);
      return;
    }
    setChecking(true);
    try {
      const found = await checkCoupon(code, plan.id);
      if (!stillHere()) return;
      setCoupon({ code, held: true, coupon: found });
      toast.success(t.coupon.success);
    } catch (error) {
      if (!stillHere()) return;
      setCoupon({ code: coupon.code, held: false });
      toastError(failureText(error, t.coupon.invalid));
    } finally {
      setChecking(false);
    }
  };

  const place = async () => {
    if (!stillHere() || (ppanel && method === null)) return;
    const quantity = plan.cycle_quantities?.[cycle] ?? (queryQuantity && /^[1-9]\d*$/.test(queryQuantity) ? Number(queryQuantity) : undefined);
    setCreating(true);
    try {
      const tradeNo = await createOrder({
        plan_id: plan.id,
        period: cycle,
        quantity,
        payment_id: ppanel ? (method ?? undefined) : undefined,
        coupon_code: held ? held.code : undefined,
      });
      if (!stillHere()) return;
      toast.success(t.summary.success);
      router.push("/dashboard/order/?id=" + encodeURIComponent(tradeNo));
    } catch (error) {
      if (stillHere()) toastError(failureText(error, t.summary.failed));
    } finally {
      setCreating(false);
    }
  };

  const create = async () => {
    if (!stillHere() || (ppanel && method === null)) return;
    const pending = subscription.current;
    if (!pending) return place();
    let settled = false;
    const opened = window.setTimeout(() => !settled && setConflict({ open: true, name: null }), 0);
    const current = await pending;
    settled = true;
    window.clearTimeout(opened);
    if (!stillHere()) return;
    if (!current || current.id === plan.id) {
      setConflict({ open: false, name: null });
      return place();
    }
    const known = load.state === "ready" ? load.plans.find((p) => p.id === current.id)?.name : undefined;
    setConflict({ open: true, name: current.name ?? known ?? "#" + current.id });
  };

  return (
    <main className="checkout-page" data-testid="checkout-page">
      <header className="plans-header">
        <h1>{t.title}</h1>
        <p>{t.description}</p>
      </header>
      <div className="checkout-columns">
        <section className="checkout-card" aria-labelledby="checkout-plan">
          <h2 id="checkout-plan" className="checkout-section-title">
            {t.sections.planDetails}
          </h2>
          <div className="plan-badges">
            {recommended && <span className="plan-recommended">{t.recommended}</span>}
            <StockBadge plan={plan} />
          </div>
          <h3 className="plan-name" data-testid="checkout-plan-name">
            {plan.name}
          </h3>
          <PlanContent content={plan.content} />
          <h2 id="checkout-cycle" className="checkout-section-title">
            {t.sections.chooseCycle}
          </h2>
          <RadioList
            aria-labelledby="checkout-cycle"
            value={cycle}
            onValueChange={chooseCycle}
            columns={priced.length > 4 ? 2 : 1}
            options={priced.map((key) => {
              const full = fullPrice(plan, key);
              const share = cycleShare(plan, key);
              const mark = share !== undefined && share >= 1 && share <= 99 ? discountPercent(plan, key, false) : null;
              return {
                value: key,
                label: cycleLabel(plan, key, names, locale),
                aside: (
                  <span className="checkout-cycle-price">
                    {full !== null && <s className="checkout-full-price">{formatPanelAmount(full, symbol)}</s>}
                    <span>{formatPanelAmount(cyclePrice(plan, key), symbol)}</span>
                    {mark !== null && <span className="plan-cycle-mark">{"−" + mark + "%"}</span>}
                  </span>
                ),
              };
            })}
          />
        </section>
        <div className="checkout-side">
          <section className="checkout-card" aria-labelledby="checkout-coupon">
            <h2 id="checkout-coupon" className="checkout-section-title">
              {t.sections.coupon}
            </h2>
            <div className="checkout-coupon-row">
              <TextField
                aria-labelledby="checkout-coupon"
                placeholder={t.coupon.placeholder}
                value={coupon.code}
                readOnly={coupon.held}
                onChange={(e) => setCoupon({ code: e.target.value, held: false })}
                onKeyDown={(e) => {
                  if (e.key === "Enter" && !coupon.held) {
                    e.preventDefault();
                    void applyCoupon();
                  }
                }}
                data-testid="coupon-code"
              />
              {coupon.held ? (
                <PillButton variant="secondary" onClick={() => setCoupon({ code: "", held: false })} data-testid="coupon-remove">
                  {t.coupon.remove}
                </PillButton>
              ) : (
                <PillButton variant="secondary" busy={checking} onClick={applyCoupon} data-testid="coupon-apply">
                  {t.coupon.apply}
                </PillButton>
              )}
            </div>
            {held?.coupon && (
              <p className="checkout-coupon-note" data-testid="coupon-note">
                <strong>{held.coupon.name}</strong>{" "}
                {held.coupon.type === 1 ? fillText(t.coupon.amount, { amount: formatPanelAmount(held.coupon.value, symbol) }) : fillText(t.coupon.percent, { percent: held.coupon.value })}
              </p>
            )}
          </section>
          {ppanel && (
            <section className="checkout-card" aria-labelledby="checkout-method">
              <h2 id="checkout-method" className="checkout-section-title">
                {detail.paymentMethod}
              </h2>
              <RadioList
                aria-labelledby="checkout-method"
                value={method === null ? null : String(method)}
                onValueChange={(v) => setMethod(Number(v))}
                options={methods.map((m) => ({ value: String(m.id), label: m.name, icon: m.icon ? <img src={m.icon} alt="" width={20} height={20} /> : undefined }))}
              />
            </section>
          )}
          <section className="checkout-card" aria-labelledby="checkout-summary" data-testid="checkout-summary">
            <h2 id="checkout-summary" className="checkout-section-title">
              {t.sections.summary}
            </h2>
            <dl className="checkout-lines">
              <div>
                <dt>{t.summary.plan}</dt>
                <dd>{plan.name}</dd>
              </div>
              <div>
                <dt>{t.summary.cycle}</dt>
                <dd>{cycleLabel(plan, cycle, names, locale)}</dd>
              </div>
              <div>
                <dt>{t.summary.original}</dt>
                <dd data-testid="summary-original">{formatPanelAmount(original, symbol)}</dd>
              </div>
              {discount > 0 && (
                <div>
                  <dt>{t.summary.discount}</dt>
                  <dd data-testid="summary-discount">{"-" + formatPanelAmount(discount, symbol)}</dd>
                </div>
              )}
              <div className="checkout-total">
                <dt>{t.summary.total}</dt>
                <dd data-testid="summary-total">{formatPanelAmount(total, symbol)}</dd>
              </div>
            </dl>
            <p className="checkout-hint">{t.summary.hint}</p>
            <PillButton className="checkout-create" busy={creating} disabled={ppanel && method === null} onClick={create} data-testid="create-order">
              {t.summary.createOrder}
            </PillButton>
          </section>
        </div>
      </div>
      <PlanConflictDialog
        open={conflict.open}
        currentName={conflict.name}
        newName={plan.name}
        onCancel={() => setConflict({ open: false, name: null })}
        onConfirm={() => {
          setConflict({ open: false, name: null });
          return place();
        }}
      />
    </main>
  );
}
