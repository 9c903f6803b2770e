"use client";

import Link from "next/link";
import { useEffect, useMemo, useRef, useState, type FormEvent } from "react";
import { toast } from "sonner";
import { PillButton, Tabs, TextField } from "@/components/kit";
import { ErrorTextMapper } from "@/lib/error-text-mapper";
import { useI18n } from "@/lib/i18n/locale-provider";
import { returnTarget } from "@/lib/panel/deep-links";
import { signInByEmail, signInByPhone, signUpByEmail, signUpByPhone, sendEmailCode, sendSmsCode, type SiteConfig } from "@/lib/panel/client";
import { readAuthData } from "@/lib/panel/session";
import { routes } from "@/lib/routes";
import { SlotHost, useSlot } from "@/lib/theme/customization-slots";
import { useThemeConfig } from "@/lib/theme/theme-config-provider";
import { ApiProxyDialog } from "@/components/settings/api-proxy-panel";
import { AuthFrame, BackButton, ErrorLine, FormSkeleton, leaveSignedIn, loadSiteConfig, useShowsVisual } from "./auth-frame";
import { DemoAccountHint } from "./demo-account-hint";
import { CodeField, EmailSuffixField, PhoneField, PlainField } from "./auth-fields";
import { AuthVisual, greetingKey, type VisualFormation } from "./auth-visual";
import { countryTable, offeredCountries, telephoneDigits } from "./countries";

export type AuthMode = "login" | "sign-up";
type Method = "email" | "phone";

const CROSS_MS = 1550;
const AFTER_CELEBRATION_MS = 1000;

/** The page's path is one of the two sign-in pages (with or without the final "/"). */
function onAuthPath(): boolean {
  return /^\/(login|sign-up)\/?$/.test(window.location.pathname);
}

export function AuthPage({ mode }: { mode: AuthMode }) {
  const { locale, messages } = useI18n();
  const texts = mode === "login" ? messages.auth.login : messages.auth["sign-up"];
  const ui = messages.auth.ui;
  const { brand } = useThemeConfig();
  const customVisual = useSlot("auth.visual");
  const showsVisual = useShowsVisual();

  const [method, setMethod] = useState<Method>("email");
  const [email, setEmail] = useState("");
  const [telephone, setTelephone] = useState("");
  const [country, setCountry] = useState(countryTable[0]);
  const [smsCode, setSmsCode] = useState("");
  const [emailCode, setEmailCode] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [invite, setInvite] = useState("");
  const [inviteLocked, setInviteLocked] = useState(false);
  const [showPassword, setShowPassword] = useState(false);
  const [showConfirm, setShowConfirm] = useState(false);
  const [site, setSite] = useState<SiteConfig | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [submitting, setSubmitting] = useState(false);
  const [sending, setSending] = useState(false);
  const [success, setSuccess] = useState(false);
  const [errorAt, setErrorAt] = useState(0);
  const [reload, setReload] = useState(0);
  const [typing, setTyping] = useState(false);
  const [hour, setHour] = useState<number | null>(null);
  const submittingRef = useRef(false);
  const [crossing, setCrossing] = useState(false);
  const target = useRef<string | null>(null);

  useEffect(() => {
    setHour(new Date().getHours());
    const query = new URLSearchParams(window.location.search);
    target.current = mode === "login" ? returnTarget(query) : null;
    const code = (query.get("code") ?? "").trim();
    if (code && mode === "sign-up") {
      setInvite(code);
      setInviteLocked(true);
    }
  }, [mode]);

  useEffect(() => {
    if (submittingRef.current || !onAuthPath()) return;
    if (readAuthData() !== null) return leaveSignedIn(ui.alreadySignedIn, target.current ?? returnTarget(window.location.search) ?? routes.dashboard);
    return loadSiteConfig(
      (data) => {
        setSite(data);
        setLoading(false);
      },
      (e) => {
        setError(ErrorTextMapper(e, locale));
        setLoading(false);
      },
    );
    // The locale is read for the message only; a change of language does not reload.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [reload]);

  useEffect(() => {
    if (!errorAt) return;
    setCrossing(true);
    const timer = setTimeout(() => setCrossing(false), CROSS_MS);
    return () => clearTimeout(timer);
  }, [errorAt]);

  const suffixes = useMemo(() => (Array.isArray(site?.email_whitelist_suffix) ? (site!.email_whitelist_suffix as string[]).map(String) : []), [site]);
  const countries = useMemo(() => offeredCountries(site?.phone_whitelist), [site]);
  const phoneEnabled = site?.phone_enable === true && countries.length > 0;
  const emailCodeRequired = site?.is_email_verify === 1;
  const inviteRequired = site?.is_invite_force === 1;
  const activeMethod: Method = phoneEnabled ? method : "email";
  const digits = telephoneDigits(telephone);
  const areaCode = country.dial.slice(1);

  // Celebration: once the visual says it is done (or at once), one second later the page goes on.
  const [celebrated, setCelebrated] = useState(false);
  useEffect(() => {
    if (!success) return;
    const leave = () => window.location.replace(target.current ?? routes.dashboard);
    if (!showsVisual) return leave();
    if (customVisual || brand.authVisual !== "image") setCelebrated(true);
    const fallback = setTimeout(() => setCelebrated(true), 1000);
    return () => clearTimeout(fallback);
  }, [success, showsVisual, customVisual, brand.authVisual]);
  useEffect(() => {
    if (!celebrated) return;
    const timer = setTimeout(() => window.location.replace(target.current ?? routes.dashboard), AFTER_CELEBRATION_MS);
    return () => clearTimeout(timer);
  }, [celebrated]);

  const fail = (e: unknown) => {
    setError(ErrorTextMapper(e, locale));
    setErrorAt(Date.now());
  };

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (submittingRef.current || success) return;
    setError(null);
    submittingRef.current = true;
    setSubmitting(true);
    const stop = (text: string) => {
      setError(text);
      setErrorAt(Date.now());
      submittingRef.current = false;
      setSubmitting(false);
    };
    if (activeMethod === "phone" && !digits) return stop(ui.phoneRequired);
    if (activeMethod === "email" && !email.trim()) return stop(texts.errorEmailRequired);
    try {
      if (mode === "login") {
        if (activeMethod === "phone") await signInByPhone({ telephone: digits, telephone_area_code: areaCode, password });
        else await signInByEmail({ email: email.trim(), password });
      } else {
        if (password !== confirm) return stop(texts.errorPasswordMismatch);
        if (activeMethod === "phone" && !smsCode.trim()) return stop(ui.smsCodeRequired);
        if (activeMethod === "email" && emailCodeRequired && !emailCode.trim()) return stop(ui.emailCodeRequired);
        if (inviteRequired && !invite.trim()) return stop(ui.inviteRequiredError);
        if (activeMethod === "phone") {
          await signUpByPhone({ telephone: digits, telephone_area_code: areaCode, password, code: smsCode.trim(), invite: invite.trim() || undefined });
        } else {
          await signUpByEmail({
            email: email.trim(),
            password,
            email_code: emailCodeRequired ? emailCode.trim() : undefined,
            invite_code: invite.trim() || undefined,
          });
        }
      }
      toast.success(mode === "login" ? ui.loginSuccess : ui.registerSuccess);
      setSuccess(true);
      setSubmitting(false);
    } catch (e) {
      fail(e);
      submittingRef.current = false;
      setSubmitting(false);
    }
  }

  async function sendCode() {
    setError(null);
    if (activeMethod === "phone" ? !digits : !email.trim()) {
      setError(activeMethod === "phone" ? ui.phoneRequired : texts.errorEmailRequired);
      return;
    }
    setSending(true);
    try {
      if (activeMethod === "phone") await sendSmsCode(digits, areaCode);
      else await sendEmailCode(email.trim());
      toast.success(texts.codeSent);
    } catch (e) {
      fail(e);
    } finally {
      setSending(false);
    }
  }

  const greeting = hour === null ? undefined : ui[greetingKey(hour)];
  const formation: VisualFormation = success ? "check" : crossing ? "cross" : "ring";
  const visual = customVisual ? (
    <SlotHost name="auth.visual" props={{ isTyping: typing, showPassword, passwordLength: password.length, greeting }} />
  ) : (
    <AuthVisual greeting={greeting} formation={formation} onCelebrated={() => setCelebrated(true)} />
  );
  const locked = submitting || success;
  const showCodeField = mode === "sign-up" && (activeMethod === "phone" || emailCodeRequired);
  const eye = (shown: boolean, toggle: () => void) => (
    <button type="button" className="auth-eye" aria-label={shown ? texts.hidePassword : texts.showPassword} aria-pressed={shown} onClick={toggle}>
      <svg viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
        <path d="M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z" />
        <circle cx="12" cy="12" r="3" />
        {shown && <path d="M3 3l18 18" />}
      </svg>
    </button>
  );

  const form = (
    <form
      className="auth-form"
      aria-label={texts.formLabel}
      noValidate
      onSubmit={submit}
      onFocus={() => setTyping(true)}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setTyping(false);
      }}
    >
      {phoneEnabled && (
        <Tabs
          value={activeMethod}
          onValueChange={(v) => setMethod(v as Method)}
          items={[
            { value: "email", label: ui.emailTab },
            { value: "phone", label: ui.phoneTab },
          ]}
        />
      )}
      {activeMethod === "phone" ? (
        <PhoneField country={country} countries={countries} onCountry={setCountry} value={telephone} onChange={setTelephone} placeholder={ui.phonePlaceholder} disabled={locked} />
      ) : mode === "sign-up" && suffixes.length > 0 ? (
        <EmailSuffixField value={email} onChange={setEmail} suffixes={suffixes} locale={locale} placeholder={ui.emailName} disabled={locked} />
      ) : (
        <PlainField name="email" type="email" autoComplete="username" placeholder={texts.emailPlaceholder} value={email} disabled={locked} onChange={setEmail} />
      )}
      {showCodeField && (
        <CodeField
          placeholder={activeMethod === "phone" ? ui.smsCodePlaceholder : texts.emailCodePlaceholder}
          value={activeMethod === "phone" ? smsCode : emailCode}
          onChange={activeMethod === "phone" ? setSmsCode : setEmailCode}
          disabled={locked}
          sending={sending}
          canSend={activeMethod === "phone" ? !!digits : !!email.trim()}
          onSend={sendCode}
          sendText={texts.sendCode}
          sendingText={texts.sending}
        />
      )}
      <PlainField
        name="password"
        type={showPassword ? "text" : "password"}
        autoComplete={mode === "login" ? "current-password" : "new-password"}
        placeholder={texts.passwordPlaceholder}
        value={password}
        disabled={locked}
        onChange={setPassword}
        trailing={eye(showPassword, () => setShowPassword((v) => !v))}
      />
      {mode === "sign-up" && (
        <>
          <PlainField
            name="confirm"
            type={showConfirm ? "text" : "password"}
            autoComplete="new-password"
            placeholder={texts.confirmPasswordPlaceholder}
            value={confirm}
            disabled={locked}
            onChange={setConfirm}
            trailing={eye(showConfirm, () => setShowConfirm((v) => !v))}
          />
          <TextField
            name="invite"
            label={inviteRequired ? ui.inviteRequired : ui.inviteOptional}
            placeholder={texts.inviteCodePlaceholder}
            value={invite}
            readOnly={inviteLocked}
            disabled={locked}
            onChange={(e) => setInvite(e.target.value)}
          />
        </>
      )}
      {mode === "login" && (
        <Link href={routes.forgotPassword} className="auth-link auth-forgot">
          {texts.forgotPassword}
        </Link>
      )}
      <PillButton type="submit" size="lg" className="auth-submit" busy={submitting} disabled={success} data-testid="auth-submit" icon={success ? <CheckIcon /> : undefined}>
        {success ? (mode === "login" ? ui.loginSuccess : ui.registerSuccess) : texts.submit}
      </PillButton>
    </form>
  );

  // A switched API proxy changes the road every later call takes; a page that
  // never got its site configuration tries again on the new road.
  const routeChanged = () => {
    if (site !== null || submittingRef.current) return;
    setError(null);
    setReload((r) => r + 1);
  };

  return (
    <AuthFrame visual={visual} corner={<ApiProxyDialog onChanged={routeChanged} />}>
      {showsVisual && <BackButton href={routes.landing} label={texts.backToLanding} />}
      <p className="auth-kicker">{texts.kicker}</p>
      <h1 className="auth-title">{texts.title}</h1>
      <p className="auth-description">{texts.description}</p>
      <ErrorLine text={error} />
      {mode === "sign-up" && loading ? <FormSkeleton rows={7} /> : form}
      <p className="auth-switch">
        {texts.switchPrompt}{" "}
        <Link href={mode === "login" ? routes.signUp : routes.login} className="auth-link">
          {texts.switchAction}
        </Link>
      </p>
      {mode === "login" && <DemoAccountHint />}
    </AuthFrame>
  );
}

function CheckIcon() {
  return (
    <svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" strokeWidth="2.5" aria-hidden="true">
      <path d="M5 12l5 5L20 7" />
    </svg>
  );
}
