"use client";

import { useRouter } from "next/navigation";
import { useState, type CSSProperties } from "react";
import { Badge, PillButton, Tabs } from "@/components/kit";
import { useI18n } from "@/lib/i18n/locale-provider";
import { fillText } from "@/lib/i18n/locales";
import { middlewareClient } from "@/lib/middleware/client";
import { formatPanelAmount } from "@/lib/panel/client";
import { cyclePrice, firstCycle, pricedCycles, type CycleKey, type Plan } from "@/lib/panel/plans";
import { useThemeConfig } from "@/lib/theme/theme-config-provider";
import { PlansStoreToolbar } from "@/components/store/store-shortcuts";
import { PlanContent } from "./plan-content";
import { cycleLabel, discountPercent, isSoldOut, listedPlans, matchesFilter, readPlanContent, stockBadge, textOn, type PlanFilter } from "./plan-rules";
import { usePlansAndConfig } from "./use-plans";

/** The checkout address of a plan and cycle; PPanel plans carry the cycle's quantity. */
export function checkoutHref(plan: Plan, cycle: CycleKey): string {
  const q = new URLSearchParams({ id: String(plan.id), cycle });
  const quantity = plan.cycle_quantities?.[cycle];
  if (quantity !== undefined) q.set("quantity", String(quantity));
  return "/dashboard/plan/?" + q.toString();
}

const showCalculatedDiscount = () => (middlewareClient.getThemeConfig() as Record<string, unknown> | null)?.show_calculated_cycle_discount === true;

/** The amount with each character in its own cell, so a changed digit rolls in. */
function RollingAmount({ text }: { text: string }) {
  return (
    <span className="plan-price-digits" aria-label={text}>
      {[...text].map((ch, i) => (
        <span key={i + ch} className="plan-price-digit" aria-hidden="true">
          {ch}
        </span>
      ))}
    </span>
  );
}

function StockBadge({ plan }: { plan: Plan }) {
  const s = useI18n().messages.dashboard.plans.states;
  const badge = stockBadge(plan);
  if (badge.kind === "soldOut") return <Badge tone="danger" data-testid="plan-stock">{s.soldOut}</Badge>;
  if (badge.kind === "unlimited") return <Badge tone="neutral" data-testid="plan-stock">{s.unlimited}</Badge>;
  return (
    <Badge tone={badge.kind === "few" ? "warning" : "neutral"} data-testid="plan-stock" data-stock={badge.kind}>
      {fillText(s.remaining, { count: badge.count })}
    </Badge>
  );
}

export { StockBadge };

function PlanCard({ plan, cycle, onCycle, symbol }: { plan: Plan; cycle: CycleKey; onCycle: (c: CycleKey) => void; symbol: string }) {
  const { locale, messages } = useI18n();
  const t = messages.dashboard.plans;
  const theme = useThemeConfig();
  const router = useRouter();
  const content = readPlanContent(plan.content);
  const recommended = content.kind === "features" && content.recommended;
  const soldOut = isSoldOut(plan);
  const calculated = showCalculatedDiscount();
  const background = theme.recommendedPlanBackgroundColor || "#B8F3E5";
  const tag = theme.recommendedPlanTagColor || "#16a34a";
  const style = recommended ? ({ "--plan-bg": background, "--plan-fg": textOn(background), "--plan-tag": tag } as CSSProperties) : undefined;
  const price = cyclePrice(plan, cycle);
  return (
    <article className={recommended ? "plan-card plan-card--recommended" : "plan-card"} style={style} data-testid="plan-card" data-plan-id={plan.id}>
      {recommended && <span className="plan-wave" aria-hidden="true" />}
      <header className="plan-card-head">
        <h2 className="plan-name">{plan.name}</h2>
        <div className="plan-badges">
          {recommended && (
            <span className="plan-recommended" data-testid="plan-recommended">
              {t.states.recommended}
            </span>
          )}
          <StockBadge plan={plan} />
        </div>
      </header>
      <p className="plan-price" data-testid="plan-price">
        <RollingAmount text={formatPanelAmount(price, symbol)} />
        {cycle !== "reset_price" && <span className="plan-price-cycle">/{cycleLabel(plan, cycle, t.cycles, locale)}</span>}
      </p>
      <div className="plan-cycles" role="group" aria-label={messages.dashboard.checkout.sections.chooseCycle}>
        {pricedCycles(plan).map((key) => {
          const mark = discountPercent(plan, key, calculated);
          return (
            <button key={key} type="button" className={key === cycle ? "plan-cycle plan-cycle--on" : "plan-cycle"} aria-pressed={key === cycle} onClick={() => onCycle(key)} data-cycle={key}>
              <span className="plan-cycle-label">{cycleLabel(plan, key, t.cycles, locale)}</span>
              <span className="plan-cycle-price">{formatPanelAmount(cyclePrice(plan, key), symbol)}</span>
              {mark !== null && <span className="plan-cycle-mark" data-testid="plan-discount">{"−" + mark + "%"}</span>}
            </button>
          );
        })}
      </div>
      <PlanContent content={plan.content} />
      <PillButton className="plan-buy" disabled={soldOut} onClick={() => router.push(checkoutHref(plan, cycle))} data-testid="plan-buy">
        {soldOut ? t.states.soldOutButton : t.states.buy}
      </PillButton>
    </article>
  );
}

export function PlanList() {
  const { messages } = useI18n();
  const t = messages.dashboard.plans;
  const load = usePlansAndConfig("$");
  const [filter, setFilter] = useState<PlanFilter>("all");
  const [cycles, setCycles] = useState<Record<number, CycleKey>>({});
  const plans = load.state === "ready" ? listedPlans(load.plans) : [];
  const shown = plans.filter((p) => matchesFilter(p, filter));
  return (
    <main className="plans-page" data-testid="plans-page">
      <header className="plans-header">
        <h1 data-testid="page-title">{t.title}</h1>
        <p>{t.description}</p>
      </header>
      <div className="plans-toolbar">
        <PlansStoreToolbar>
          <Tabs
            value={filter}
            onValueChange={(v) => setFilter(v as PlanFilter)}
            items={[
              { value: "all", label: t.filters.all },
              { value: "recurring", label: t.filters.recurring },
              { value: "oneTime", label: t.filters.oneTime },
            ]}
          />
        </PlansStoreToolbar>
      </div>
      {load.state === "loading" ? (
        <div className="plans-grid" aria-busy="true">
          {Array.from({ length: 6 }, (_, i) => (
            <div key={i} className="plan-card plan-card--placeholder" data-testid="plan-placeholder" />
          ))}
        </div>
      ) : shown.length === 0 ? (
        <p className="plans-empty" data-testid="plans-empty">
          {t.states.noPlans}
        </p>
      ) : (
        <div className="plans-grid">
          {shown.map((plan) => (
            <PlanCard
              key={plan.id}
              plan={plan}
              cycle={cycles[plan.id] ?? firstCycle(plan)!}
              onCycle={(c) => setCycles((all) => ({ ...all, [plan.id]: c }))}
              symbol={load.state === "ready" ? load.symbol : "$"}
            />
          ))}
        </div>
      )}
    </main>
  );
}
