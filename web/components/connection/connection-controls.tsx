"use client";

import { useEffect, useId } from "react";
import { toast } from "sonner";
import { PillButton, Select } from "@/components/kit";
import { cx } from "@/components/kit/cx";
import { useConnection, useConnectionStore, type CoreProfile } from "@/lib/connection";
import { ErrorTextMapper } from "@/lib/error-text-mapper";
import { ConnectionControlsTexts } from "@/lib/i18n/connection-controls-texts";
import { useI18n } from "@/lib/i18n/locale-provider";
import { TrafficAllowanceCard } from "./traffic-allowance-card";
import "./connection.css";

/** One toast at a time for the connection's errors: a new one replaces the last. */
export const connectionErrorToastId = "core-connection-error";

/** The first node of the profile, in profile order, that belongs to the group. */
export function firstMemberNode(profile: CoreProfile, group: string): string | null {
  const members = new Set(profile.groups.find((g) => g.name === group)?.members ?? []);
  return profile.nodes.find((n) => members.has(n.name))?.name ?? null;
}

export interface ConnectionControlsProps {
  compact?: boolean;
  includeTrafficCard?: boolean;
  className?: string;
}

/** Subscription and group choice, the cached connect, the traffic card and the connection's error toast. */
export function ConnectionControls({ compact = false, includeTrafficCard = true, className }: ConnectionControlsProps) {
  const { locale } = useI18n();
  const texts = ConnectionControlsTexts[locale];
  const store = useConnection();
  const subscriptions = useConnectionStore((s) => s.subscriptions);
  const subscriptionId = useConnectionStore((s) => s.subscriptionId);
  const profile = useConnectionStore((s) => s.snapshot.profile);
  const group = useConnectionStore((s) => s.snapshot.group);
  const connected = useConnectionStore((s) => s.snapshot.phase === "connected");
  const busy = useConnectionStore((s) => s.busy);
  const canUseCache = useConnectionStore((s) => s.canUseCache);
  const error = useConnectionStore((s) => s.error || s.snapshot.error || "");
  const planId = useId();
  const groupId = useId();

  useEffect(() => {
    if (error) toast.error(ErrorTextMapper(error, locale), { id: connectionErrorToastId });
    // Only a change of the error shows it again; a change of language alone does not.
  }, [error]);

  const chosenListed = subscriptions.some((s) => s.id === subscriptionId);
  const showPlans = subscriptions.length > 1 && (!compact || !chosenListed);
  const showGroups = !compact && !!profile && profile.groups.length > 1;
  const nodeNames = new Set(profile?.nodes.map((n) => n.name) ?? []);

  return (
    <div className={cx("conn-controls", compact && "conn-controls--compact", className)}>
      {showPlans && (
        <div className="conn-field">
          <label htmlFor={planId}>{texts.plan}</label>
          <Select
            id={planId}
            value={chosenListed ? subscriptionId : undefined}
            placeholder={texts.plan}
            disabled={busy || connected}
            options={subscriptions.map((s) => ({ value: s.id, label: s.name }))}
            onValueChange={(id) => void store.chooseSubscription(id)}
          />
        </div>
      )}
      {showGroups && (
        <div className="conn-field">
          <label htmlFor={groupId}>{texts.group}</label>
          <Select
            id={groupId}
            value={profile.groups.some((g) => g.name === group) ? group : undefined}
            placeholder={texts.group}
            disabled={busy}
            options={profile.groups.map((g) => ({ value: g.name, label: g.name, disabled: !g.members.some((m) => nodeNames.has(m)) }))}
            onValueChange={(name) => {
              const node = firstMemberNode(profile, name);
              if (node) void store.select(name, node);
            }}
          />
        </div>
      )}
      {includeTrafficCard && <TrafficAllowanceCard />}
      {canUseCache && (
        <PillButton variant="secondary" className="conn-cached" disabled={busy} onClick={() => store.connectCached()}>
          {texts.cached}
        </PillButton>
      )}
    </div>
  );
}
