"use client";

import { useRouter } from "next/navigation";
import { useEffect, useState, type FormEvent } from "react";
import { toast } from "sonner";
import { PillButton } from "@/components/kit";
import { errorMessage } from "@/lib/error-text-mapper";
import { useI18n } from "@/lib/i18n/locale-provider";
import { resetPassword, sendEmailCode, type SiteConfig } from "@/lib/panel/client";
import { readAuthData } from "@/lib/panel/session";
import { routes } from "@/lib/routes";
import { SlotHost, useSlot } from "@/lib/theme/customization-slots";
import { AuthFrame, BackButton, ErrorLine, FormSkeleton, leaveSignedIn, loadSiteConfig } from "./auth-frame";
import { CodeField, PlainField } from "./auth-fields";
import { AuthVisual, greetingKey } from "./auth-visual";

export function ForgotPasswordPage() {
  const { messages } = useI18n();
  const texts = messages.auth.forgotPassword;
  const ui = messages.auth.ui;
  const router = useRouter();
  const customVisual = useSlot("auth.visual");

  const [email, setEmail] = useState("");
  const [code, setCode] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [site, setSite] = useState<SiteConfig | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [hour, setHour] = useState<number | null>(null);

  useEffect(() => {
    setHour(new Date().getHours());
    if (readAuthData() !== null) return leaveSignedIn(ui.alreadySignedIn, routes.dashboard);
    return loadSiteConfig(
      (data) => {
        setSite(data);
        setLoading(false);
      },
      (e) => {
        // This page shows the failure's own text; the panel client's toast carries the mapped one.
        setError(errorMessage(e));
        setLoading(false);
      },
    );
    // Opening runs once per page; the toast text is read at that moment.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  async function sendCode() {
    if (!email.trim()) {
      setError(texts.errorEmailRequired);
      return;
    }
    setError(null);
    setSending(true);
    try {
      await sendEmailCode(email.trim());
      toast.success(texts.codeSent);
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setSending(false);
    }
  }

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (submitting) return;
    setError(null);
    if (!email.trim()) return setError(texts.errorEmailRequired);
    if (!code.trim()) return setError(ui.emailCodeRequired);
    if (password !== confirm) return setError(texts.errorPasswordMismatch);
    setSubmitting(true);
    try {
      await resetPassword({ email: email.trim(), email_code: code.trim(), password });
      toast.success(ui.resetSuccess);
      router.push(routes.login);
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setSubmitting(false);
    }
  }

  const greeting = hour === null ? undefined : ui[greetingKey(hour)];
  const visual = customVisual ? (
    <SlotHost name="auth.visual" props={{ isTyping: false, showPassword: false, passwordLength: password.length, greeting }} />
  ) : (
    <AuthVisual greeting={greeting} />
  );

  return (
    <AuthFrame visual={visual}>
      <BackButton href={routes.login} label={texts.backToLanding} />
      <h1 className="auth-title">{texts.title}</h1>
      <p className="auth-description">{texts.description}</p>
      <ErrorLine text={error} />
      {loading ? (
        <FormSkeleton rows={6} />
      ) : (
        <form className="auth-form" noValidate onSubmit={submit} aria-label={texts.title}>
          <PlainField name="email" type="email" autoComplete="username" placeholder={texts.emailPlaceholder} value={email} onChange={setEmail} />
          {site && (
            <CodeField
              placeholder={texts.emailCodePlaceholder}
              value={code}
              onChange={setCode}
              sending={sending}
              canSend={!!email.trim()}
              onSend={sendCode}
              sendText={texts.sendCode}
              sendingText={texts.sending}
            />
          )}
          <PlainField name="password" type="password" autoComplete="new-password" placeholder={texts.passwordPlaceholder} value={password} onChange={setPassword} />
          <PlainField name="confirm" type="password" autoComplete="new-password" placeholder={texts.confirmPasswordPlaceholder} value={confirm} onChange={setConfirm} />
          <PillButton type="submit" size="lg" className="auth-submit" busy={submitting} data-testid="auth-submit">
            {ui.confirmReset}
          </PillButton>
          <PillButton variant="ghost" onClick={() => router.push(routes.login)}>
            {texts.backToLogin}
          </PillButton>
        </form>
      )}
    </AuthFrame>
  );
}
