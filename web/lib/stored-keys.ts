// Every key the web UI keeps in local or session storage and every window
// event it dispatches or hears, in one place. Other modules import the names
// from here and never spell them out, so that a grep for a name finds its one
// definition and every reader and writer.

/** Keys in local storage (they live as long as the web view's profile). */
export const LocalKeys = {
  /** Authorization value of the panel session; its presence means signed in. */
  authData: "auth_data",
  /** Panel token of the session. */
  token: "token",
  /** Signed-in e-mail address or telephone number. */
  authEmail: "auth_email",
  /** Captcha token, sent back as "X-Cap-Token". */
  capToken: "cap_token",
  /** Chosen PPanel subscription id. */
  ppanelSubscriptionId: "ppanel_subscription_id",
  /** Persisted connection preferences {state: {layout, tunEnabled, systemProxyEnabled}, version: 0}. */
  connectionPreferences: "quorvel-connection-preferences",
  /** JSON array of recently chosen node names, newest first, at most 20. */
  recentNodes: "quorvel-recent-nodes-v1",
  /** Persisted session flag {state: {isAuthenticated}, version: 0}. */
  authStorage: "auth-storage",
  /** JSON array of read notice ids. */
  readNotices: "quorvel-apps:read-notices",
  /** Chosen UI locale, one of the six locale tags. */
  locale: "quorvelui-locale",
  /** "light", "dark" or "system"; missing means "light". */
  theme: "theme",
  /** JSON object of display overrides. */
  displayOverrides: "quorvel-demo-panel-state",
} as const;

/** Keys in session storage (they live until the window's page session ends). */
export const SessionKeys = {
  /** JSON array of notice ids whose pop-up was already shown. */
  shownPopupNoticeIds: "quorvel-apps:shown-popup-notice-ids",
} as const;

/** Local-storage key of a guest order's recovery code, per guest origin. */
export function guestCheckoutKey(guestOrigin: string): string {
  return "quorvel:guest-checkout:" + guestOrigin;
}

/** Local-storage key of a pending commerce checkout, per middleware origin and product. */
export function commerceCheckoutKey(middlewareOrigin: string, productId: string): string {
  return "quorvel-commerce:checkout:v1:" + middlewareOrigin + ":" + productId;
}

/** Events dispatched on, or heard from, the window. */
export const WindowEvents = {
  /** A panel session was saved. */
  authChanged: "quorvel-auth-changed",
  /** The panel session was cleared. */
  authCleared: "quorvel-auth-cleared",
  /** Fired after every successful panel call. */
  accountRemindersRefresh: "quorvel:account-reminders-refresh",
  /** A host page or tool replaces the display overrides (detail: the new object). */
  displayOverridesChange: "QuorvelDemoPanelChange",
  /** A host says a commerce order came back from payment. */
  commerceOrderReturned: "quorvel-commerce-order-returned",
  /** The platform's event for local-storage changes made by another document. */
  storage: "storage",
} as const;

/** Events of the back end, heard through the native bridge. */
export const BackendEvents = {
  coreState: "core-state",
  coreLatency: "core-latency",
  coreToggle: "core-toggle",
  coreTrayError: "core-tray-error",
  speedIslandVisibility: "speed-island-visibility",
} as const;

/** Commands of the back end, called through the native bridge. */
export const BackendCommands = {
  coreAction: "core_action",
  apiTransport: "api_transport",
  openAppLogin: "open_app_login",
  openCheckoutPayment: "open_checkout_payment",
  setTrayLocale: "set_tray_locale",
  fitSpeedIsland: "fit_speed_island",
  speedIslandEnabled: "speed_island_enabled",
  loginStartup: "login_startup",
} as const;

// Storage can be missing or refuse access (private modes, a full quota, a
// sandboxed frame). Every caller treats that as "nothing stored" and goes on.

export function readLocal(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeLocal(key: string, value: string): boolean {
  try {
    window.localStorage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeLocal(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // ignored: see above
  }
}
