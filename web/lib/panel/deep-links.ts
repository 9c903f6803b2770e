// Deep links that bring a user back, after signing in, to a commerce order or
// a guest plan.

export { readAuthData } from "./session";

export const COMMERCE_ORDER_RETURNED = "quorvel-commerce-order-returned";

const uuid = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;
const cycles = new Set(["month_price", "quarter_price", "half_year_price", "year_price", "two_year_price", "three_year_price"]);

const params = (query: string | URLSearchParams) => (typeof query === "string" ? new URLSearchParams(query) : query);

export function commerceLoginPath(orderId: string): string {
  return "/login/?" + new URLSearchParams({ commerce_order: orderId }).toString();
}

export function commerceReturnTarget(query: string | URLSearchParams): string | null {
  const values = params(query).getAll("commerce_order");
  if (values.length !== 1 || !uuid.test(values[0])) return null;
  return "/dashboard/order/?source=commerce&id=" + values[0].toLowerCase();
}

export function guestPlanTarget(query: string | URLSearchParams): string | null {
  const q = params(query);
  const plans = q.getAll("guest_plan");
  const cycleValues = q.getAll("guest_cycle");
  if (plans.length !== 1 || !/^[1-9][0-9]*$/.test(plans[0]) || !Number.isSafeInteger(Number(plans[0]))) return null;
  if (cycleValues.length > 1) return null;
  const cycle = cycleValues[0] ?? "month_price";
  if (!cycles.has(cycle)) return null;
  return "/dashboard/plan/?id=" + plans[0] + "&cycle=" + cycle;
}

export function commerceOrderFromUrl(url: string | URL): string | null {
  let u: URL;
  try {
    u = typeof url === "string" ? new URL(url, "http://localhost") : url;
  } catch {
    return null;
  }
  if (u.pathname !== "/dashboard/order/" && u.pathname !== "/dashboard/order") return null;
  const sources = u.searchParams.getAll("source");
  const ids = u.searchParams.getAll("id");
  if (sources.length !== 1 || sources[0] !== "commerce" || ids.length !== 1 || !uuid.test(ids[0])) return null;
  return ids[0].toLowerCase();
}

export const commerceCheckoutPath = "/checkout?client=app";

/** Where a sign-in goes: the commerce order, else the guest plan, else none. */
export function returnTarget(query: string | URLSearchParams): string | null {
  return commerceReturnTarget(query) ?? guestPlanTarget(query);
}
