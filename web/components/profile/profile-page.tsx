"use client";

import { useSearchParams } from "next/navigation";
import { useCallback, useEffect, useState } from "react";
import { LoadFailure } from "@/components/account/load-failure";
import { SignedIn } from "@/components/account/signed-in";
import { CheckinCard } from "@/components/checkins/checkin-card";
import { TrafficMeter } from "@/components/connection";
import { Badge, Dialog, PillButton, TabPanel, Tabs, TextField } from "@/components/kit";
import { cx } from "@/components/kit/cx";
import { UserIcon } from "@/components/dashboard/icons";
import { OrderHistoryList } from "@/components/order-history/order-history";
import { quotaFromSubscription, type Quota } from "@/lib/connection";
import { ErrorTextMapper, mappedToast } from "@/lib/error-text-mapper";
import { useI18n } from "@/lib/i18n/locale-provider";
import { fillText } from "@/lib/i18n/locales";
import { PlanStatusTexts } from "@/lib/i18n/plan-status-texts";
import { getSubscription, getUserInfo, resetPassword, resetSecurity, sendEmailCode, updatePassword } from "@/lib/panel/client";
import type { PanelUser } from "@/lib/panel/types";
import { avatarLetter, maskEmail, maskUuid, passwordProblem, planTimeLeft, type PasswordMode } from "./profile-rules";
import "./profile.css";

type Plan = { id: number | null; name: string | null; expires: number | null; usage: Quota | null };

function useMinuteClock(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const tick = () => setNow(Date.now());
    const timer = window.setInterval(tick, 60_000);
    window.addEventListener("focus", tick);
    return () => {
      window.clearInterval(timer);
      window.removeEventListener("focus", tick);
    };
  }, []);
  return now;
}

export function ProfilePage() {
  const { messages } = useI18n();
  return (
    <SignedIn className="pf-page" testId="profile-page" title={messages.dashboard.profile.title}>
      <Profile />
    </SignedIn>
  );
}

function Profile() {
  const { locale, messages } = useI18n();
  const p = messages.dashboard.profile;
  const params = useSearchParams();
  const [tab, setTab] = useState(params.get("tab") === "security" ? "security" : "orders");
  const [user, setUser] = useState<PanelUser | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);

  const load = useCallback(async () => {
    setLoading(true);
    setError(null);
    try {
      const answer = await getUserInfo();
      setUser(answer.data ?? null);
    } catch (e) {
      setError(ErrorTextMapper(e, locale) || p.loadFailed);
    } finally {
      setLoading(false);
    }
  }, [locale, p.loadFailed]);
  useEffect(() => {
    void load();
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const header = (
    <header className="pf-header">
      <h1>{p.title}</h1>
      <p>{p.description}</p>
    </header>
  );
  if (loading && !user) {
    return (
      <main className="pf-page" data-testid="profile-page">
        {header}
        <div className="pf-skeleton" aria-busy="true" data-testid="profile-loading">
          <span />
          <span />
        </div>
      </main>
    );
  }
  if (!user) {
    return (
      <main className="pf-page" data-testid="profile-page">
        {header}
        <LoadFailure className="pf-panel pf-panel--error" testId="profile-failed" title={p.loadFailed} message={error ?? p.loadFailed} retry={p.retry} onRetry={() => void load()} />
      </main>
    );
  }
  return (
    <main className="pf-page" data-testid="profile-page">
      {header}
      <div className="pf-top">
        <IdentityCard user={user} />
        <PlanCard key={user.uuid + "|" + user.email} />
      </div>
      <CheckinCard />
      <Tabs
        value={tab}
        onValueChange={setTab}
        items={[
          { value: "orders", label: messages.dashboard.menu.orders },
          { value: "security", label: p.security },
        ]}
      >
        <TabPanel value="orders">
          <OrderHistoryList compact />
        </TabPanel>
        <TabPanel value="security">
          <SecurityTab user={user} onReset={() => void load()} />
        </TabPanel>
      </Tabs>
    </main>
  );
}

function IdentityCard({ user }: { user: PanelUser }) {
  const { locale, messages } = useI18n();
  const p = messages.dashboard.profile;
  const [showEmail, setShowEmail] = useState(false);
  const [showUuid, setShowUuid] = useState(false);
  const email = showEmail && user.email ? user.email : maskEmail(user.email);
  const letter = avatarLetter(email);
  const joined = user.created_at ? new Date(user.created_at * 1000).toLocaleDateString(locale) : "-";
  return (
    <section className="pf-card pf-identity" data-testid="profile-identity">
      <div className="pf-cover" aria-hidden="true" />
      <div className="pf-avatar" data-testid="profile-avatar" aria-hidden="true">
        {letter ?? <UserIcon size={22} />}
      </div>
      <div className="pf-row">
        <span className="pf-email" data-testid="profile-email">
          {email}
        </span>
        <button type="button" className="pf-toggle" disabled={!user.email} title={showEmail ? p.hide : p.show} onClick={() => setShowEmail((v) => !v)}>
          {showEmail ? p.hide : p.show}
        </button>
      </div>
      <dl className="pf-facts">
        <div>
          <dt>{p.joinDate}</dt>
          <dd>{joined}</dd>
        </div>
        <div>
          <dt>{p.userUuid}</dt>
          <dd className="pf-row">
            <span data-testid="profile-uuid">{showUuid && user.uuid ? user.uuid : maskUuid(user.uuid)}</span>
            <button type="button" className="pf-toggle" disabled={!user.uuid} aria-label={p.userUuid} onClick={() => setShowUuid((v) => !v)}>
              {showUuid ? "−" : "+"}
            </button>
          </dd>
        </div>
      </dl>
    </section>
  );
}

function PlanCard() {
  const { locale, messages } = useI18n();
  const p = messages.dashboard.profile;
  const home = messages.dashboard.home;
  const s = PlanStatusTexts[locale];
  const [plan, setPlan] = useState<Plan | null>(null);
  const [failed, setFailed] = useState(false);
  const [reload, setReload] = useState(0);
  const now = useMinuteClock();

  useEffect(() => {
    let alive = true;
    setFailed(false);
    setPlan(null);
    getSubscription()
      .then((answer) => {
        if (!alive) return;
        const d = answer.data;
        setPlan({ id: d?.plan_id ?? null, name: d?.plan?.name ?? null, expires: d?.expired_at ?? null, usage: d && d.plan_id !== null ? quotaFromSubscription(d) : null });
      })
      .catch(() => alive && setFailed(true));
    return () => {
      alive = false;
    };
  }, [reload]);

  if (failed) {
    return <LoadFailure className="pf-card pf-panel--error" testId="profile-plan-failed" title={p.loadFailed} message="" retry={p.retry} onRetry={() => setReload((n) => n + 1)} />;
  }
  if (!plan) return <section className="pf-card pf-skeleton-card" aria-busy="true" />;

  const subscribed = plan.id !== null && plan.id !== undefined;
  const left = planTimeLeft(plan.expires, now);
  const name = plan.name || (subscribed ? home.notAvailable : home.notSubscribed);
  const expireValue = !subscribed
    ? home.notSubscribed
    : left.status === "permanent"
      ? home.noExpiry
      : new Intl.DateTimeFormat(locale, { year: "numeric", month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" }).format(new Date((plan.expires as number) * 1000));
  const remaining = !subscribed
    ? home.notSubscribed
    : left.status === "permanent"
      ? home.noExpiry
      : left.status === "expired"
        ? s.expired
        : fillText(left.days > 0 ? s.daysHours : s.hoursMinutes, left);
  const tone = !subscribed ? "muted" : left.status === "expired" ? "bad" : "good";
  return (
    <section className="pf-card pf-plan" data-testid="profile-plan">
      <div className="pf-plan-head">
        <span className="pf-label">{s.current}</span>
        <strong data-testid="profile-plan-name">{name}</strong>
        {subscribed && <Badge tone={left.status === "expired" ? "danger" : "success"}>{left.status === "expired" ? s.expired : s.active}</Badge>}
      </div>
      <dl className="pf-facts">
        <div>
          <dt>{home.expireDate}</dt>
          <dd data-testid="profile-expire">{expireValue}</dd>
        </div>
        <div>
          <dt>{s.remaining}</dt>
          <dd className={cx("pf-remaining", `pf-remaining--${tone}`)} data-testid="profile-remaining" data-tone={tone}>
            {remaining}
          </dd>
        </div>
      </dl>
      {plan.usage && plan.usage.usedPercent !== null && <TrafficMeter usedPercent={plan.usage.usedPercent} remaining={plan.usage.remaining} variant="profile" />}
    </section>
  );
}

function SecurityTab({ user, onReset }: { user: PanelUser; onReset: () => void }) {
  const { locale, messages } = useI18n();
  const p = messages.dashboard.profile;
  const [mode, setMode] = useState<PasswordMode | null>(null);
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [confirm, setConfirm] = useState("");
  const [code, setCode] = useState("");
  const [sending, setSending] = useState(false);
  const [saving, setSaving] = useState(false);
  const [resetOpen, setResetOpen] = useState(false);

  const closeDialog = () => {
    setMode(null);
    setCurrent("");
    setNext("");
    setConfirm("");
    setCode("");
  };

  const send = async () => {
    if (!user.email || sending) return;
    setSending(true);
    try {
      await sendEmailCode(user.email);
      mappedToast.success(p.codeSent);
    } catch (e) {
      mappedToast.error(ErrorTextMapper(e, locale) || p.changePasswordFailed);
    } finally {
      setSending(false);
    }
  };

  const update = async () => {
    if (!mode || saving) return;
    const problem = passwordProblem(mode, { current, next, confirm, code });
    if (problem) return void mappedToast.warning(p[problem]);
    setSaving(true);
    try {
      if (mode === "old") await updatePassword({ old_password: current, new_password: next });
      else await resetPassword({ email: user.email ?? "", email_code: code, password: next });
      mappedToast.success(p.passwordChanged);
      closeDialog();
    } catch (e) {
      mappedToast.error(ErrorTextMapper(e, locale) || p.changePasswordFailed);
    } finally {
      setSaving(false);
    }
  };

  const reset = async () => {
    if (saving) return;
    setSaving(true);
    try {
      await resetSecurity();
      mappedToast.success(p.subscribeUrlReset);
      setResetOpen(false);
      onReset();
    } catch (e) {
      mappedToast.error(ErrorTextMapper(e, locale) || p.resetSubscribeUrlFailed);
    } finally {
      setSaving(false);
    }
  };

  return (
    <section className="pf-card pf-security" data-testid="profile-security">
      <h2>{p.changePassword}</h2>
      <p className="pf-muted">{p.changePasswordDesc}</p>
      <div className="pf-choices">
        <button type="button" className="pf-choice" onClick={() => setMode("old")} data-testid="password-old">
          {p.useOldPassword}
        </button>
        <button type="button" className="pf-choice" onClick={() => setMode("email")} data-testid="password-email">
          <span>{p.useEmailCode}</span>
          <span className="pf-muted">{user.email ? maskEmail(user.email) : messages.dashboard.profile.email}</span>
        </button>
      </div>
      <div className="pf-reset">
        <p className="pf-muted">{p.resetSubscribeUrlConfirm}</p>
        <PillButton variant="danger" onClick={() => setResetOpen(true)} data-testid="reset-url">
          {p.resetSubscribeUrl}
        </PillButton>
      </div>

      <Dialog
        open={mode !== null}
        onOpenChange={(open) => !open && !saving && closeDialog()}
        locked={saving}
        title={p.changePassword}
        description={mode === "email" ? p.useEmailCode : p.useOldPassword}
        footer={
          <>
            <PillButton variant="secondary" disabled={saving} onClick={closeDialog}>
              {p.cancel}
            </PillButton>
            <PillButton disabled={saving} onClick={() => void update()} data-testid="password-submit">
              {saving ? p.saving : p.updatePassword}
            </PillButton>
          </>
        }
      >
        <div className="pf-form">
          {mode === "old" && <TextField type="password" value={current} placeholder={p.enterOldPassword} aria-label={p.oldPassword} onChange={(e) => setCurrent(e.target.value)} />}
          {mode === "email" && (
            <div className="pf-code">
              <TextField value={code} placeholder={p.enterVerificationCode} aria-label={p.verificationCode} onChange={(e) => setCode(e.target.value)} />
              <PillButton variant="secondary" disabled={sending || !user.email} onClick={() => void send()}>
                {sending ? p.sending : p.sendCode}
              </PillButton>
            </div>
          )}
          <TextField type="password" value={next} placeholder={p.enterNewPassword} aria-label={p.newPassword} onChange={(e) => setNext(e.target.value)} />
          <TextField type="password" value={confirm} placeholder={p.confirmPassword} aria-label={p.confirmPassword} onChange={(e) => setConfirm(e.target.value)} />
        </div>
      </Dialog>

      <Dialog
        open={resetOpen}
        onOpenChange={(open) => !saving && setResetOpen(open)}
        locked={saving}
        title={p.warning}
        description={p.resetSubscribeUrlConfirm}
        footer={
          <>
            <PillButton variant="secondary" disabled={saving} onClick={() => setResetOpen(false)}>
              {p.cancel}
            </PillButton>
            <PillButton variant="danger" disabled={saving} onClick={() => void reset()} data-testid="reset-confirm">
              {p.confirm}
            </PillButton>
          </>
        }
      />
    </section>
  );
}
