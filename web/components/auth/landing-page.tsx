"use client";

import { useRouter } from "next/navigation";
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { toast } from "sonner";
import { PillButton, Spinner } from "@/components/kit";
import { firstGuestOffer, loadGuestCredentials, pageGuestOrigin } from "@/lib/guest-checkout/client";
import { GuestCheckoutTexts } from "@/lib/i18n/guest-checkout-texts";
import { runAppLogin, type AppLoginNotice, type AppLoginRun, type AppLoginTicket } from "@/lib/app-login";
import { fillText } from "@/lib/i18n/locales";
import { useI18n } from "@/lib/i18n/locale-provider";
import { WebsiteSignInTexts } from "@/lib/i18n/website-sign-in-texts";
import { usePlatform } from "@/lib/native-bridge";
import { readAuthData, saveSession, SessionStore } from "@/lib/panel/session";
import { routes } from "@/lib/routes";
import { WindowEvents } from "@/lib/stored-keys";
import { SlotHost } from "@/lib/theme/customization-slots";
import { useBrand, useOptionalThemeConfig } from "@/lib/theme/theme-config-provider";
import { AuthFrame } from "./auth-frame";
import { AuthVisual } from "./auth-visual";
import { DemoAccountHint } from "./demo-account-hint";

function subscribeStorage(listener: () => void): () => void {
  window.addEventListener(WindowEvents.storage, listener);
  return () => window.removeEventListener(WindowEvents.storage, listener);
}

/** Whether `auth_data` is stored; unknown (null) before the page runs in the browser. */
function useStoredSession(): boolean | null {
  return useSyncExternalStore(
    subscribeStorage,
    () => readAuthData() !== null,
    () => null,
  );
}

export function LandingPage() {
  const signedIn = useStoredSession();
  useEffect(() => {
    if (!signedIn) return;
    SessionStore.hydrateFromStorage();
    window.location.replace(routes.dashboard);
  }, [signedIn]);
  if (signedIn !== false) return <main className="auth-page" data-testid="landing-empty" />;
  return <WelcomePanel />;
}

export function WelcomePanel() {
  const { messages } = useI18n();
  const brand = useBrand();
  const android = usePlatform() === "android";
  const welcome = messages.auth.welcome;
  const visual = <SlotHost name="auth.visual" fallback={<AuthVisual greeting={welcome.title} />} />;
  return (
    <AuthFrame visual={android ? null : visual}>
      <h1 className="auth-title">{welcome.title}</h1>
      <p className="auth-description">{fillText(welcome.description, { brand: brand.name })}</p>
      <WebsiteSignIn />
      <DemoAccountHint />
    </AuthFrame>
  );
}

type Phase = { kind: "idle" } | { kind: "starting" } | { kind: "code"; ticket: AppLoginTicket };

/** The code-sign-in block; it also frames the page's other ways on, which hide while a code shows. */
export function WebsiteSignIn() {
  const { locale, messages } = useI18n();
  const texts = WebsiteSignInTexts[locale];
  const router = useRouter();
  const [phase, setPhase] = useState<Phase>({ kind: "idle" });
  const run = useRef<AppLoginRun | null>(null);
  const notices = useRef(texts);
  notices.current = texts;

  // Leaving the page cancels a running sign-in (its hook sends the one cancel poll).
  useEffect(() => () => run.current?.cancel(), []);

  const notify = (notice: AppLoginNotice) => {
    toast.error(notices.current[notice], { id: "website-sign-in" });
  };

  const start = () => {
    if (run.current) return;
    setPhase({ kind: "starting" });
    run.current = runAppLogin(
      {
        onTicket: (ticket) => setPhase({ kind: "code", ticket }),
        onReset: (notice) => {
          run.current = null;
          setPhase({ kind: "idle" });
          if (notice) notify(notice);
        },
        onApproved: (answer) => {
          run.current = null;
          saveSession("", answer.auth_data, answer.email);
          SessionStore.hydrateFromStorage();
          window.location.replace(routes.dashboard);
        },
      },
      () => readAuthData() !== null,
    );
  };

  const reopen = async () => {
    try {
      await run.current?.reopen();
    } catch {
      notify("unavailable");
    }
  };

  if (phase.kind === "code") {
    const { ticket } = phase;
    return (
      <div className="auth-code-card" data-testid="code-card">
        <div className="auth-code-status" role="status" aria-live="polite">
          <Spinner />
          <span>{new URL(ticket.origin).host}</span>
        </div>
        <p className="auth-code-digits" dir="ltr" data-testid="sign-in-code">
          {ticket.code.slice(0, 3) + " " + ticket.code.slice(3)}
        </p>
        <p className="auth-code-hint">{texts.hint}</p>
        <div className="auth-actions">
          <PillButton size="lg" onClick={reopen}>
            {texts.open}
          </PillButton>
          <PillButton variant="secondary" size="lg" onClick={() => run.current?.cancel()}>
            {texts.cancel}
          </PillButton>
        </div>
      </div>
    );
  }

  return (
    <div className="auth-actions">
      <PillButton size="lg" busy={phase.kind === "starting"} onClick={start} data-testid="website-sign-in">
        {messages.auth.welcome.website}
      </PillButton>
      <PillButton variant="secondary" size="lg" onClick={() => router.push(routes.login)}>
        {messages.common.actions.login}
      </PillButton>
      <PillButton variant="secondary" size="lg" onClick={() => router.push(routes.signUp)}>
        {messages.common.actions.signUp}
      </PillButton>
      <GuestCheckoutButton />
    </div>
  );
}

/**
 * The way to the guest checkout: "Order details" while a guest order is
 * stored for this deployment, else the checkout's title once the service
 * says an offer exists; absent otherwise.
 */
function GuestCheckoutButton() {
  const { locale, messages } = useI18n();
  const router = useRouter();
  const themeLoaded = useOptionalThemeConfig()?.isLoaded ?? true;
  const [shown, setShown] = useState<"order" | "offer" | null>(null);

  useEffect(() => {
    if (!themeLoaded) return;
    const origin = pageGuestOrigin();
    if (!origin) return;
    const stored = loadGuestCredentials(origin) !== null;
    if (stored) setShown("order");
    const abort = new AbortController();
    firstGuestOffer(origin, abort.signal).then(
      (offer) => {
        if (!abort.signal.aborted && offer) setShown(stored ? "order" : "offer");
      },
      () => undefined,
    );
    return () => abort.abort();
  }, [themeLoaded]);

  if (shown === null) return null;
  return (
    <PillButton variant="secondary" size="lg" onClick={() => router.push(routes.guestCheckout)} data-testid="guest-checkout-button">
      {shown === "order" ? messages.dashboard.orders.detail.title : GuestCheckoutTexts[locale].title}
    </PillButton>
  );
}
