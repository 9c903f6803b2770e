import type { AppTextsShape } from "@/lib/i18n/app-texts";
import { ConnectionTexts } from "@/lib/i18n/connection-texts";
import { EntranceTexts } from "@/lib/i18n/entrance-texts";
import type { Locale } from "@/lib/i18n/locales";

/** The pages of the static export, each a folder with its own index.html. */
export const routes = {
  landing: "/",
  login: "/login/",
  signUp: "/sign-up/",
  verify: "/verify/",
  forgotPassword: "/forgot-password/",
  guestCheckout: "/guest-checkout/",
  dashboard: "/dashboard/",
  nodes: "/dashboard/nodes/",
  connections: "/dashboard/connections/",
  usage: "/dashboard/usage/",
  store: "/dashboard/store/",
  plan: "/dashboard/plan/",
  order: "/dashboard/order/",
  profile: "/dashboard/profile/",
  profileOrders: "/dashboard/profile/orders/",
  tickets: "/dashboard/tickets/",
  settings: "/dashboard/settings/",
  more: "/dashboard/more/",
  checkins: "/dashboard/more/checkins/",
} as const;

export type RouteId = keyof typeof routes;

/** The title each page shows, from the catalogue that its page uses. */
export function routeTitle(id: RouteId, messages: AppTextsShape, locale: Locale): string {
  const e = EntranceTexts[locale];
  switch (id) {
    case "landing":
      return messages.auth.welcome.title;
    case "login":
      return messages.auth.login.title;
    case "signUp":
      return messages.auth["sign-up"].title;
    case "verify":
      return messages.common.verify.title;
    case "forgotPassword":
      return messages.auth.forgotPassword.title;
    case "guestCheckout":
      return e.guestCheckout;
    case "dashboard":
      return messages.dashboard.menu.nodes;
    case "nodes":
      return messages.dashboard.connect.selectNode;
    case "connections":
      return ConnectionTexts[locale].connections;
    case "usage":
      return messages.dashboard.usageDetails.title;
    case "store":
      return e.store;
    case "plan":
      return messages.dashboard.plans.title;
    case "order":
      return messages.dashboard.orders.detail.title;
    case "profile":
      return messages.dashboard.profile.title;
    case "profileOrders":
      return messages.dashboard.orders.title;
    case "tickets":
      return messages.dashboard.tickets.title;
    case "settings":
      return e.settings;
    case "more":
      return messages.dashboard.more.title;
    case "checkins":
      return e.checkins;
  }
}
