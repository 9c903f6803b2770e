"use client";

import { useEffect, useState } from "react";
import { Dialog, PillButton } from "@/components/kit";
import { useI18n } from "@/lib/i18n/locale-provider";
import { fillText } from "@/lib/i18n/locales";

export const CONFIRM_DELAY_SECONDS = 5;

/**
 * Asks before an order replaces the user's active plan. It shows the loading
 * hint until the current plan's name is known; "confirm" opens only after the
 * countdown, so a reflexive click cannot replace a plan.
 */
export function PlanConflictDialog({ open, currentName, newName, onCancel, onConfirm }: { open: boolean; currentName: string | null; newName: string; onCancel: () => void; onConfirm: () => void }) {
  const t = useI18n().messages.dashboard.subscription.conflictDialog;
  const [left, setLeft] = useState(CONFIRM_DELAY_SECONDS);
  const known = currentName !== null;
  useEffect(() => {
    if (!open || !known) return;
    setLeft(CONFIRM_DELAY_SECONDS);
    const timer = window.setInterval(() => setLeft((s) => (s > 0 ? s - 1 : 0)), 1000);
    return () => window.clearInterval(timer);
  }, [open, known]);
  return (
    <Dialog
      open={open}
      onOpenChange={(o) => !o && onCancel()}
      title={t.title}
      description={known ? fillText(t.description, { currentName: currentName!, newName }) : t.loadingHint}
      footer={
        <>
          <PillButton variant="secondary" onClick={onCancel} data-testid="conflict-cancel">
            {t.cancel}
          </PillButton>
          <PillButton disabled={!known || left > 0} onClick={onConfirm} data-testid="conflict-confirm">
            {known && left > 0 ? fillText(t.confirmWithCountdown, { seconds: left }) : t.confirm}
          </PillButton>
        </>
      }
    >
      {known && (
        <dl className="plan-conflict-names" data-testid="conflict-names">
          <div>
            <dt>{t.currentLabel}</dt>
            <dd>{currentName}</dd>
          </div>
          <div>
            <dt>{t.newLabel}</dt>
            <dd>{newName}</dd>
          </div>
        </dl>
      )}
    </Dialog>
  );
}
