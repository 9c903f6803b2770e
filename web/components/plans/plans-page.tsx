"use client";

import { useSearchParams } from "next/navigation";
import { PlanCheckout } from "./plan-checkout";
import { PlanList } from "./plan-list";
import "./plans.css";

/** A plan id in the address: digits without a leading zero, an exact integer. */
export function planIdFrom(value: string | null): number | null {
  if (value === null || !/^[1-9]\d*$/.test(value)) return null;
  const n = Number(value);
  return Number.isSafeInteger(n) ? n : null;
}

/** `/dashboard/plan`: the list, or with `id` the checkout of that plan. */
export function PlansPage() {
  const params = useSearchParams();
  const id = params.get("id");
  if (id === null) return <PlanList />;
  return <PlanCheckout key={id} rawId={id} cycle={params.get("cycle")} quantity={params.get("quantity")} />;
}
