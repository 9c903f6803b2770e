"use client";

import { demoAccount } from "@/lib/demo-account";
import { DemoTexts } from "@/lib/i18n/demo-texts";
import { useI18n } from "@/lib/i18n/locale-provider";

/** The demo account, in a demo build only: a newcomer can sign in without an account of their own. */
export function DemoAccountHint() {
  const { locale } = useI18n();
  const account = demoAccount();
  if (!account) return null;
  const texts = DemoTexts[locale];
  return (
    <aside className="auth-demo-hint" data-testid="demo-account-hint" aria-label={texts.title}>
      <p className="auth-demo-hint-title">{texts.title}</p>
      <p>{texts.body}</p>
      <dl>
        <dt>{texts.email}</dt>
        <dd dir="ltr">{account.email}</dd>
        <dt>{texts.password}</dt>
        <dd dir="ltr">{account.password}</dd>
      </dl>
    </aside>
  );
}
