"use client";

import Link from "next/link";
import { useEffect, useMemo, useRef, useState, type FormEvent, type ReactNode } from "react";
import { Badge, PageIllustration, PillButton, RadioList, Select, Spinner, TabPanel, Tabs, TextField } from "@/components/kit";
import { LocaleMenu } from "@/components/locale-menu";
import { BrandHomeLink } from "@/components/auth/auth-frame";
import { formatMoney } from "@/lib/commerce/money";
import {
  applyGuestCoupon,
  createGuestOrder,
  creationFailure,
  fenText,
  fetchGuestOffers,
  isTerminalStage,
  loadGuestCredentials,
  methodKey,
  methodLabel,
  newGuestCredentials,
  offerKey,
  offerPeriod,
  offerProvider,
  openGuestPayment,
  pageGuestOrigin,
  payableMinor,
  readRecoveryCode,
  recoveryCode,
  safeHttpsUrl,
  sameCredentials,
  saveGuestCredentials,
  getGuestOrder,
  GuestCheckoutError,
  type GuestChoice,
  type GuestCredentials,
  type GuestOffer,
  type GuestOffers,
  type GuestOrder,
} from "@/lib/guest-checkout/client";
import { GuestCheckoutTexts, type GuestCheckoutTextKey } from "@/lib/i18n/guest-checkout-texts";
import { useI18n } from "@/lib/i18n/locale-provider";
import { routes } from "@/lib/routes";
import { useGuestOrderPolling } from "./use-guest-order";
import "./guest-checkout.css";

const RESTORE_HASH = "#restore-order";
type Tab = "purchase" | "restore";

interface Coupon {
  code: string;
  quote: GuestOffer | null;
  /** The method offer the quote was made for. */
  quotedFor: GuestOffer | null;
  invalid: boolean;
}
const noCoupon: Coupon = { code: "", quote: null, quotedFor: null, invalid: false };

/** An error line: a text of this page's catalogue, or one of the main catalogue. */
type ErrorText = { own: GuestCheckoutTextKey } | { main: "passwordMismatch" } | null;

function useRestoreFragment(): [boolean, (restore: boolean) => void] {
  const [restore, setRestore] = useState(false);
  useEffect(() => {
    const read = () => setRestore(window.location.hash === RESTORE_HASH);
    read();
    window.addEventListener("hashchange", read);
    return () => window.removeEventListener("hashchange", read);
  }, []);
  const write = (next: boolean) => {
    const url = new URL(window.location.href);
    url.hash = next ? RESTORE_HASH : "";
    // No new history entry: the tab is part of this page, not a step back.
    window.history.replaceState(window.history.state, "", next ? url.href : url.href.replace(/#$/, ""));
    setRestore(next);
  };
  return [restore, write];
}

export function GuestCheckoutPage() {
  const { locale, messages } = useI18n();
  const t = GuestCheckoutTexts[locale];
  const m = messages;
  const detail = m.dashboard.orders.detail;
  const couponTexts = m.dashboard.checkout.coupon;
  const cycles = m.dashboard.plans.cycles as Record<string, string>;

  const [origin, setOrigin] = useState<string | null>(null);
  const [setUp, setSetUp] = useState(false);
  const [offers, setOffers] = useState<GuestOffers | null | undefined>(undefined);
  const [credentials, setCredentialsState] = useState<GuestCredentials | null>(null);
  const [generation, setGeneration] = useState(0);
  const [order, setOrder] = useState<GuestOrder | null>(null);
  const [missing, setMissing] = useState<GuestCredentials | null>(null);
  const [uncertainId, setUncertainId] = useState<string | null>(null);
  const [error, setError] = useState<ErrorText>(null);
  const [busy, setBusy] = useState(false);
  const inFlight = useRef(false);
  const [pickedOffer, setPickedOffer] = useState<string | null>(null);
  const [pickedMethod, setPickedMethod] = useState<string | null>(null);
  const [coupon, setCoupon] = useState<Coupon>(noCoupon);
  const [couponNote, setCouponNote] = useState<"validate" | null>(null);
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [accepted, setAccepted] = useState(false);
  const [restoreText, setRestoreText] = useState("");
  const [restoreMessage, setRestoreMessage] = useState<GuestCheckoutTextKey | null>(null);
  const [restoreHash, writeRestoreHash] = useRestoreFragment();
  // Restore is chosen through the fragment; this only remembers a chosen purchase tab.
  const [purchasePicked, setPurchasePicked] = useState(false);
  const confirmField = useRef<HTMLInputElement>(null);
  const tabsRoot = useRef<HTMLDivElement>(null);
  const focusPurchaseTab = useRef(false);
  const offersAbort = useRef<AbortController | null>(null);
  const uncertain = useRef<string | null>(null);
  uncertain.current = uncertainId;

  const setCredentials = (next: GuestCredentials | null) => {
    setCredentialsState(next);
    setGeneration((g) => g + 1);
  };

  const loadOffers = (from: string) => {
    offersAbort.current?.abort();
    const abort = new AbortController();
    offersAbort.current = abort;
    fetchGuestOffers(from, abort.signal).then(
      (result) => !abort.signal.aborted && setOffers(result),
      () => !abort.signal.aborted && setOffers(null),
    );
  };

  // Opening the page: the stored code, then the offers.
  useEffect(() => {
    const from = pageGuestOrigin();
    setOrigin(from);
    setCredentials(from ? loadGuestCredentials(from) : null);
    setSetUp(true);
    if (from) loadOffers(from);
    else setOffers(null);
    return () => offersAbort.current?.abort();
  }, []);

  const { loading: orderLoading } = useGuestOrderPolling(origin, credentials, generation, (next) => {
    setOrder(next);
    if (uncertain.current !== null && next.id === uncertain.current) {
      setUncertainId(null);
      setError(null);
    }
  });

  const choices: GuestChoice[] = offers?.choices ?? [];
  const choice = choices.find((c) => offerKey(c.offer) === pickedOffer) ?? choices[0] ?? null;
  const methodOffer = choice ? (choice.methods.find((o) => methodKey(o) === pickedMethod) ?? choice.offer) : null;
  const quoted = coupon.quote !== null && coupon.quotedFor === methodOffer;
  const offer = quoted ? coupon.quote : methodOffer;
  const markedMissing = sameCredentials(missing, credentials);
  const showForm = offers != null && choice !== null && setUp && !orderLoading && order === null && !markedMissing;

  const defaultTab: Tab = offers !== null || order !== null || orderLoading ? "purchase" : "restore";
  const tab: Tab = restoreHash ? "restore" : purchasePicked ? "purchase" : defaultTab;

  const chooseTab = (next: string) => {
    setPurchasePicked(next === "purchase");
    writeRestoreHash(next === "restore");
  };

  useEffect(() => {
    if (!focusPurchaseTab.current || tab !== "purchase") return;
    focusPurchaseTab.current = false;
    tabsRoot.current?.querySelector<HTMLElement>('[role="tab"]')?.focus();
  }, [tab]);

  const dropCoupon = () => {
    setCoupon(noCoupon);
    setCouponNote(null);
  };
  const chooseOffer = (key: string) => {
    setPickedOffer(key);
    setPickedMethod(null);
    dropCoupon();
  };
  const chooseMethod = (key: string) => {
    setPickedMethod(key);
    dropCoupon();
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!origin || !offer || !methodOffer || busy || inFlight.current || order !== null) return;
    if (coupon.code.trim() !== "" && !quoted) {
      setCoupon((c) => ({ ...c, invalid: false }));
      setError(null);
      setCouponNote("validate");
      return;
    }
    if (password !== confirm) {
      setError({ main: "passwordMismatch" });
      confirmField.current?.focus();
      return;
    }
    setBusy(true);
    inFlight.current = true;
    setError(null);
    // Without storage the credentials of this visit stand in for the stored ones.
    const stored = loadGuestCredentials(origin) ?? credentials;
    const used = stored ?? newGuestCredentials();
    saveGuestCredentials(origin, used);
    try {
      const created = await createGuestOrder(origin, used, offer, email, password, offer.discount_minor ? coupon.code.trim() : null);
      setUncertainId(null);
      setEmail("");
      setPassword("");
      setConfirm("");
      setAccepted(false);
      dropCoupon();
      setOrder(created);
      setCredentials(used);
    } catch (failure) {
      const outcome = creationFailure(failure, stored !== null);
      if (!sameCredentials(credentials, used)) setCredentials(used);
      if (outcome.markMissing) setMissing(used);
      if (outcome.uncertain) setUncertainId(used.id);
      setError({ own: outcome.message });
      if (outcome.refreshOffers) {
        dropCoupon();
        loadOffers(origin);
      }
    } finally {
      setBusy(false);
      inFlight.current = false;
    }
  };

  const applyCoupon = async () => {
    if (!origin || !methodOffer) return;
    if (quoted) {
      dropCoupon();
      setCouponNote(null);
      return;
    }
    const code = coupon.code.trim();
    if (code === "" || busy) return;
    setBusy(true);
    setCouponNote(null);
    const forOffer = methodOffer;
    try {
      const quote = await applyGuestCoupon(origin, forOffer, code);
      setCoupon((c) => ({ ...c, quote, quotedFor: forOffer, invalid: false }));
    } catch {
      setCoupon((c) => ({ ...c, quote: null, quotedFor: null, invalid: true }));
    } finally {
      setBusy(false);
    }
  };

  const checkOrder = async () => {
    if (!origin || !credentials || inFlight.current) return;
    inFlight.current = true;
    try {
      const next = await getGuestOrder(origin, credentials);
      setOrder(next);
      setError(null);
    } catch {
      setError({ own: "failed" });
    } finally {
      inFlight.current = false;
    }
  };

  const pay = async (url: string) => {
    setError(null);
    try {
      await openGuestPayment(url);
    } catch {
      setError({ own: "failed" });
    }
  };

  const restore = async (event: FormEvent) => {
    event.preventDefault();
    const read = readRecoveryCode(restoreText);
    if (!read) {
      setRestoreMessage("missing");
      return;
    }
    if (inFlight.current) return;
    if (!origin) {
      // The deployment's origin fails the rule: nothing may be sent.
      setRestoreMessage("failed");
      return;
    }
    inFlight.current = true;
    setRestoreMessage(null);
    try {
      const found = await getGuestOrder(origin, read);
      saveGuestCredentials(origin, read);
      setOrder(found);
      setMissing(null);
      setUncertainId(null);
      setError(null);
      setRestoreText("");
      dropCoupon();
      setCredentials(read);
      focusPurchaseTab.current = true;
      chooseTab("purchase");
    } catch (failure) {
      setRestoreMessage(failure instanceof GuestCheckoutError && failure.status === 404 ? "missing" : "failed");
    } finally {
      inFlight.current = false;
    }
  };

  const startAfresh = () => {
    if (origin) saveGuestCredentials(origin, null);
    setCredentials(null);
    setOrder(null);
    setMissing(null);
    setUncertainId(null);
    setError(null);
  };

  const offerAvailable = offers != null && choice !== null;
  const loginHref = order === null && offer ? routes.login + "?guest_plan=" + offer.plan_id + "&guest_cycle=" + offerPeriod(offer) : "/login";
  const money = (minor: number) => formatMoney(minor, "CNY", locale);
  const errorLine = error === null ? null : "own" in error ? t[error.own] : m.dashboard.profile.passwordMismatch;

  const purchase = (
    <>
      {showForm && offer && methodOffer && choice ? (
        <form className="guest-form" onSubmit={submit} data-testid="guest-form">
          <section className="guest-card">
            <h2 className="guest-card-title">{detail.planDetails}</h2>
            {choices.length > 1 ? (
              <Select
                className="guest-select"
                value={offerKey(choice.offer)}
                onValueChange={chooseOffer}
                disabled={busy}
                aria-label={detail.planDetails}
                options={choices.map((c) => ({
                  value: offerKey(c.offer),
                  label: c.offer.plan_name + " / " + (cycles[offerPeriod(c.offer)] ?? offerPeriod(c.offer)) + " / \u00a5" + fenText(c.offer.amount_minor),
                }))}
              />
            ) : (
              <p className="guest-plan">
                <span>{choice.offer.plan_name}</span>
                <Badge>{cycles[offerPeriod(choice.offer)] ?? offerPeriod(choice.offer)}</Badge>
              </p>
            )}
            <h3 className="guest-subtitle" id="guest-methods">
              {detail.paymentMethod}
            </h3>
            <RadioList
              aria-labelledby="guest-methods"
              value={methodKey(methodOffer)}
              onValueChange={chooseMethod}
              disabled={busy}
              options={choice.methods.map((o) => ({ value: methodKey(o), label: methodLabel(o) }))}
            />
            {offerProvider(methodOffer) === "gmpay" && <p className="guest-hint">{t.gmpayHint}</p>}
            <h3 className="guest-subtitle">{m.dashboard.menu.account}</h3>
            <p className="guest-hint">{t.account}</p>
            <TextField type="email" name="email" autoComplete="email" required maxLength={254} placeholder={m.auth.login.emailPlaceholder} aria-label={m.auth.login.emailPlaceholder} value={email} onChange={(e) => setEmail(e.target.value)} disabled={busy} />
            <TextField type="password" name="password" autoComplete="new-password" required minLength={8} maxLength={72} placeholder={m.auth.login.passwordPlaceholder} aria-label={m.auth.login.passwordPlaceholder} value={password} onChange={(e) => setPassword(e.target.value)} disabled={busy} />
            <TextField
              ref={confirmField}
              type="password"
              name="confirm"
              autoComplete="new-password"
              required
              minLength={8}
              maxLength={72}
              placeholder={m.auth.login.confirmPasswordPlaceholder}
              aria-label={m.auth.login.confirmPasswordPlaceholder}
              value={confirm}
              onChange={(e) => setConfirm(e.target.value)}
              disabled={busy}
            />
          </section>
          <section className="guest-card">
            <h2 className="guest-card-title">{detail.summary}</h2>
            {offers?.coupons && (
              <div className="guest-coupon">
                <TextField
                  name="coupon"
                  placeholder={couponTexts.placeholder}
                  aria-label={couponTexts.placeholder}
                  value={coupon.code}
                  disabled={busy || quoted}
                  onChange={(e) => {
                    const code = e.target.value;
                    setCoupon((c) => ({ ...c, code, invalid: false }));
                    setCouponNote(null);
                  }}
                  error={coupon.invalid ? couponTexts.invalid : couponNote === "validate" ? couponTexts.validate : undefined}
                />
                <PillButton type="button" variant="secondary" onClick={applyCoupon} disabled={!quoted && (busy || coupon.code.trim() === "")} data-testid="guest-coupon-button">
                  {quoted ? couponTexts.remove : couponTexts.apply}
                </PillButton>
              </div>
            )}
            {offer.discount_minor ? <Row label={m.dashboard.checkout.summary.discount} value={"\u2212\u00a5" + fenText(offer.discount_minor)} testId="guest-discount" /> : null}
            {offer.fee_minor ? <Row label={detail.handlingFee} value={"+\u00a5" + fenText(offer.fee_minor)} /> : null}
            <Row label={detail.payableAmount} value={money(payableMinor(offer))} strong testId="guest-payable" />
            <label className="guest-terms">
              <input type="checkbox" required checked={accepted} onChange={(e) => setAccepted(e.target.checked)} disabled={busy} />
              <span>
                {offer.terms_url ? t.agree : t.quote}
                {offer.terms_url && (
                  <>
                    {" "}
                    <a href={offer.terms_url} target="_blank" rel="noopener noreferrer">
                      {t.terms}
                    </a>
                  </>
                )}
              </span>
            </label>
            <PillButton type="submit" size="lg" busy={busy} className="guest-submit">
              {t.submit}
            </PillButton>
          </section>
        </form>
      ) : (
        <OrderCard
          order={order}
          offer={order?.offer ?? offer}
          texts={t}
          labels={{ cycles, paymentMethod: detail.paymentMethod, handlingFee: detail.handlingFee, payable: detail.payableAmount, login: m.common.actions.login }}
          money={money}
          loading={orderLoading || !setUp}
          waiting={offers === undefined && credentials === null}
          markedMissing={markedMissing}
          offerAvailable={offerAvailable}
          onPay={pay}
          onCheck={checkOrder}
          onFresh={startAfresh}
        />
      )}
      {errorLine && (
        <p className="guest-error" role="alert" data-testid="guest-error">
          {errorLine}
        </p>
      )}
      {credentials && (
        <div className="guest-code">
          <TextField readOnly label={t.code} hint={t.codeHint} value={recoveryCode(credentials)} onFocus={(e) => e.currentTarget.select()} data-testid="guest-recovery-code" className="guest-code-field" />
        </div>
      )}
    </>
  );

  return (
    <main className="guest-page">
      <header className="guest-top">
        <BrandHomeLink />
        <nav className="guest-nav">
          <Link href="/">{m.common.actions.backToHome}</Link>
          <Link href={loginHref} data-testid="guest-login-link">
            {t.login}
          </Link>
          <LocaleMenu />
        </nav>
      </header>
      <div className="guest-column">
        <div className="guest-heading">
          <PageIllustration kind="checkout" size={72} />
          <h1>{t.checkoutTitle}</h1>
        </div>
        <div ref={tabsRoot}>
          <Tabs
            value={tab}
            onValueChange={chooseTab}
            aria-label={t.checkoutTitle}
            items={[
              { value: "purchase", label: order !== null ? t.currentOrder : t.title },
              { value: "restore", label: t.restore },
            ]}
          >
            <TabPanel value="purchase" className="guest-panel">
              {purchase}
            </TabPanel>
            <TabPanel value="restore">
              <form className="guest-card guest-restore" onSubmit={restore} data-testid="guest-restore">
                <p className="guest-hint">{t.restorePrompt}</p>
                <TextField
                  name="recovery"
                  label={t.code}
                  maxLength={100}
                  autoComplete="off"
                  spellCheck={false}
                  value={restoreText}
                  onChange={(e) => {
                    setRestoreText(e.target.value);
                    setRestoreMessage(null);
                  }}
                  error={restoreMessage ? t[restoreMessage] : undefined}
                />
                <PillButton type="submit">{t.restore}</PillButton>
              </form>
            </TabPanel>
          </Tabs>
        </div>
      </div>
    </main>
  );
}

function Row({ label, value, strong, testId }: { label: ReactNode; value: ReactNode; strong?: boolean; testId?: string }) {
  return (
    <div className={strong ? "guest-row guest-row--strong" : "guest-row"}>
      <span>{label}</span>
      <span data-testid={testId} dir="ltr">
        {value}
      </span>
    </div>
  );
}

const glyphs: Record<string, ReactNode> = {
  completed: <path d="m8 12.5 3 3 5-6" />,
  closed: <path d="m9 9 6 6m0-6-6 6" />,
  needs_review: <path d="M12 7.5v5.5m0 3v.01" />,
};

/** A ring per stage: a mark for the terminal ones, a turning arc while the order moves on. */
function StageIcon({ stage }: { stage: string }) {
  const glyph = glyphs[stage];
  return (
    <svg className={"guest-stage-icon" + (glyph ? "" : " guest-stage-icon--moving")} viewBox="0 0 24 24" width="22" height="22" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" aria-hidden="true">
      {glyph ? <circle cx="12" cy="12" r="9.5" /> : <path d="M12 2.5a9.5 9.5 0 1 1-9.5 9.5" />}
      {glyph}
    </svg>
  );
}

interface OrderCardProps {
  order: GuestOrder | null;
  offer: GuestOffer | null | undefined;
  texts: Record<GuestCheckoutTextKey, string>;
  labels: { cycles: Record<string, string>; paymentMethod: string; handlingFee: string; payable: string; login: string };
  money: (minor: number) => string;
  loading: boolean;
  /** The offers are on their way and there is no order to load. */
  waiting: boolean;
  markedMissing: boolean;
  offerAvailable: boolean;
  onPay: (url: string) => void;
  onCheck: () => Promise<void>;
  onFresh: () => void;
}

function OrderCard({ order, offer, texts: t, labels, money, loading, waiting, markedMissing, offerAvailable, onPay, onCheck, onFresh }: OrderCardProps) {
  const shownOffer = offer && typeof offer === "object" && typeof offer.plan_name === "string" ? offer : null;
  const gmpay = shownOffer !== null && offerProvider(shownOffer) === "gmpay";
  const stage = order ? String(order.stage) : null;
  const paymentUrl = order && stage === "awaiting_payment" ? safeHttpsUrl(order.payment_url) : null;
  const stageText =
    stage === "needs_review" ? (order?.payment_received === true ? t.confirmed : t.review) : stage && stage in t ? t[stage as GuestCheckoutTextKey] : null;
  const fee = shownOffer?.fee_minor ?? 0;
  return (
    <section className="guest-card" data-testid="guest-order-card">
      {shownOffer && (
        <>
          <p className="guest-plan">
            <span>{shownOffer.plan_name}</span>
            <Badge>{labels.cycles[offerPeriod(shownOffer)] ?? offerPeriod(shownOffer)}</Badge>
          </p>
          <div className="guest-row">
            <span>{labels.paymentMethod}</span>
            <span>{methodLabel(shownOffer)}</span>
          </div>
          {Number.isSafeInteger(fee) && fee > 0 && (
            <div className="guest-row">
              <span>{labels.handlingFee}</span>
              <span dir="ltr">{"+\u00a5" + fenText(fee)}</span>
            </div>
          )}
          {Number.isSafeInteger(shownOffer.amount_minor) && (
            <div className="guest-row guest-row--strong">
              <span>{labels.payable}</span>
              <span dir="ltr">{money(payableMinor(shownOffer))}</span>
            </div>
          )}
        </>
      )}
      {gmpay && (order === null || stage === "awaiting_payment") && <p className="guest-hint">{t.gmpayHint}</p>}
      {order ? (
        <>
          {stageText && (
            <p className={"guest-stage guest-stage--" + stage} role="status">
              <StageIcon stage={stage!} />
              <span data-testid="guest-stage">{stageText}</span>
            </p>
          )}
          {stage === "completed" && (
            <Link className="kit-button kit-button--primary kit-button--md guest-action" href="/login" data-testid="guest-signin">
              {labels.login}
            </Link>
          )}
          {paymentUrl && (
            <>
              <PillButton className="guest-action" onClick={() => onPay(paymentUrl)} data-testid="guest-pay">
                {t.pay.replace("{gateway}", shownOffer ? methodLabel(shownOffer) : "")}
              </PillButton>
              <p className="guest-hint">{t.returnHint}</p>
            </>
          )}
          {stage === "needs_review" && (
            <p className="guest-order-id" data-testid="guest-order-id">
              {order.id}
            </p>
          )}
          {!isTerminalStage(stage) && (
            <PillButton variant="secondary" className="guest-action" onClick={onCheck} data-testid="guest-check">
              {t.check}
            </PillButton>
          )}
          {stage === "closed" && offerAvailable && (
            <PillButton variant="secondary" className="guest-action" onClick={onFresh} data-testid="guest-fresh">
              {t.fresh}
            </PillButton>
          )}
        </>
      ) : loading ? (
        <p className="guest-stage" role="status">
          <Spinner />
          <span>{t.busy}</span>
        </p>
      ) : waiting ? (
        <Spinner className="guest-waiting" />
      ) : markedMissing && offerAvailable ? (
        <PillButton variant="secondary" className="guest-action" onClick={onFresh} data-testid="guest-fresh">
          {t.fresh}
        </PillButton>
      ) : (
        <p className="guest-hint" data-testid="guest-unavailable">
          {t.unavailable}
        </p>
      )}
    </section>
  );
}
