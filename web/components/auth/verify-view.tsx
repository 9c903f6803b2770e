"use client";

import { useEffect, useRef, useState } from "react";
import { PillButton } from "@/components/kit";
import type { AppTextsShape } from "@/lib/i18n/app-texts";
import { fillText } from "@/lib/i18n/locales";
import { useI18n } from "@/lib/i18n/locale-provider";
import { middlewareConfig } from "@/lib/middleware/client";
import { LocalKeys, writeLocal } from "@/lib/stored-keys";
import { transportFetch, type TransportRequest } from "@/lib/transport/transport";
import "./auth.css";

type State = "loading" | "widget" | "success" | "failed";
type VerifyTexts = AppTextsShape["common"]["verify"];

const RETURN_DELAY_MS = 800;
// The export's copy of the widget's solver; the widget would fetch it from a CDN otherwise.
const WASM_PATH = "/cap/cap_wasm_bg.wasm";

type CapWindow = Window & { CAP_CUSTOM_FETCH?: unknown; CAP_CUSTOM_WASM_URL?: string };

/** The captcha service's base: the middleware origin + "/_cap/". */
export function captchaEndpoint(middlewareUrl: string): string {
  return middlewareUrl.replace(/\/+$/, "") + "/_cap/";
}

/**
 * Where a solved check returns: `redirect` read against the application's
 * root, when it stays on this origin and outside "/verify"; else the root.
 */
export function verifyReturnTarget(redirect: string | null, here: string): string {
  const root = new URL("/", here);
  try {
    const target = new URL(redirect ?? "/", root);
    const path = target.pathname;
    if (target.origin === root.origin && path !== "/verify" && !path.startsWith("/verify/")) return target.href;
  } catch {
    // An address that does not parse returns to the root.
  }
  return root.href;
}

function widgetAttributes(t: VerifyTexts): Record<string, string> {
  return {
    "group-aria-label": t.title,
    "verify-aria-label": t.button,
    "verifying-aria-label": t.verifying,
    "verified-aria-label": t.success,
    "error-aria-label": t.failed,
    "required-label": t.prompt,
    "verifying-label": t.verifying,
    "solved-label": t.success,
    "error-label": t.failed,
    "initial-state": t.button,
  };
}

function requestUrl(input: unknown): string {
  if (typeof input === "string") return input;
  if (input instanceof URL) return input.href;
  if (input && typeof input === "object" && "url" in input) return String((input as Request).url);
  return String(input);
}

/** Loads the bundled widget, so that "cap-widget" is defined before the page would add the service's script. */
async function loadBundledWidget(): Promise<void> {
  const w = window as CapWindow;
  w.CAP_CUSTOM_WASM_URL ??= new URL(WASM_PATH, window.location.href).href;
  if (!customElements.get("cap-widget")) await import("@cap.js/widget").catch(() => undefined);
}

export function VerifyView() {
  const { messages } = useI18n();
  const texts = messages.common.verify;
  const [state, setState] = useState<State>("loading");
  const [hours, setHours] = useState<number | null>(null);
  const [redirect, setRedirect] = useState<string | null | undefined>(undefined);
  const area = useRef<HTMLDivElement>(null);
  const widget = useRef<HTMLElement | null>(null);
  const textsRef = useRef(texts);
  textsRef.current = texts;

  useEffect(() => {
    setRedirect(new URLSearchParams(window.location.search).get("redirect"));
  }, []);

  useEffect(() => {
    if (redirect === undefined) return;
    const controller = new AbortController();
    const signal = controller.signal;
    const w = window as CapWindow;
    const hadFetch = "CAP_CUSTOM_FETCH" in w;
    const earlierFetch = w.CAP_CUSTOM_FETCH;
    let ownFetch: unknown = null;
    let script: HTMLScriptElement | null = null;
    let returnTimer: ReturnType<typeof setTimeout> | undefined;
    let returning = false;
    let element: HTMLElement | null = null;
    const { middlewareUrl, mapToken } = middlewareConfig();
    const endpoint = captchaEndpoint(middlewareUrl);
    const goBack = () => window.location.replace(verifyReturnTarget(redirect, window.location.href));

    const fetchForWidget = async (input: unknown, request?: TransportRequest) => {
      const url = requestUrl(input);
      if (url !== endpoint + "challenge" && url !== endpoint + "redeem") throw new Error("Unexpected Cap endpoint");
      const response = await transportFetch(url, { ...request, credentials: "include", signal: request?.signal ?? signal }, middlewareUrl, mapToken);
      if (url === endpoint + "redeem" && response.status >= 200 && response.status <= 299) {
        const value = await response.clone().json();
        const token = value && typeof value === "object" ? (value as { token?: unknown }).token : undefined;
        if (!signal.aborted && typeof token === "string" && token !== "") writeLocal(LocalKeys.capToken, token);
      }
      return response;
    };

    const onSolve = () => {
      if (signal.aborted || returning) return;
      returning = true;
      setState("success");
      returnTimer = setTimeout(goBack, RETURN_DELAY_MS);
    };
    const onError = () => {
      if (signal.aborted || returning) return;
      setState("failed");
    };

    const waitForScript = () =>
      new Promise<void>((resolve, reject) => {
        script = document.createElement("script");
        script.src = endpoint + "static/cap.min.js";
        script.async = true;
        script.onload = () => (customElements.get("cap-widget") ? resolve() : reject(new Error("Cap widget is unavailable")));
        script.onerror = () => reject(new Error("Cap widget failed to load"));
        document.head.appendChild(script);
      });

    (async () => {
      const response = await transportFetch(endpoint + "settings", { cache: "no-store", signal }, middlewareUrl, mapToken);
      if (response.status < 200 || response.status > 299) throw new Error("Cap settings unavailable");
      const settings = (await response.json()) as { enabled?: unknown; expireHours?: unknown } | null;
      if (signal.aborted) return;
      if (settings?.enabled === false) return goBack();
      if (settings?.enabled !== true) throw new Error("Invalid Cap settings");
      if (typeof settings.expireHours === "number") setHours(settings.expireHours);
      ownFetch = fetchForWidget;
      w.CAP_CUSTOM_FETCH = fetchForWidget;
      await loadBundledWidget();
      if (signal.aborted) return;
      if (!customElements.get("cap-widget")) await waitForScript();
      if (signal.aborted) return;
      element = document.createElement("cap-widget");
      element.setAttribute("data-cap-api-endpoint", endpoint);
      for (const [name, value] of Object.entries(widgetAttributes(textsRef.current))) element.setAttribute("data-cap-i18n-" + name, value);
      element.addEventListener("solve", onSolve);
      element.addEventListener("error", onError);
      area.current?.appendChild(element);
      widget.current = element;
      setState((s) => (s === "loading" ? "widget" : s));
    })().catch(() => {
      if (!signal.aborted) setState("failed");
    });

    return () => {
      controller.abort();
      clearTimeout(returnTimer);
      script?.remove();
      if (element) {
        element.removeEventListener("solve", onSolve);
        element.removeEventListener("error", onError);
        element.remove();
      }
      widget.current = null;
      if (ownFetch && w.CAP_CUSTOM_FETCH === ownFetch) {
        if (hadFetch) w.CAP_CUSTOM_FETCH = earlierFetch;
        else delete w.CAP_CUSTOM_FETCH;
      }
    };
  }, [redirect]);

  // A new locale re-labels the widget in place.
  useEffect(() => {
    const el = widget.current;
    if (!el) return;
    for (const [name, value] of Object.entries(widgetAttributes(texts))) el.setAttribute("data-cap-i18n-" + name, value);
  }, [texts, state]);

  return (
    <main className="verify-page">
      <div className="verify-card" data-state={state} data-testid="verify">
        <VerifyArt state={state} />
        <h1 className="verify-title">{texts.title}</h1>
        <p className="verify-text">{hours !== null ? fillText(texts.description, { hours }) : texts.prompt}</p>
        <div className="verify-widget" ref={area} hidden={state !== "widget"} data-testid="verify-widget" />
        {state === "loading" && (
          <div className="verify-placeholder" aria-busy="true">
            <span className="sr-only">{texts.loading}</span>
          </div>
        )}
        {state === "success" && (
          <p className="verify-status" role="status">
            {texts.success}
          </p>
        )}
        {state === "failed" && (
          <>
            <p className="verify-failed" role="alert">
              {texts.failed}
            </p>
            <PillButton onClick={() => window.location.reload()}>{texts.retry}</PillButton>
          </>
        )}
      </div>
    </main>
  );
}

function VerifyArt({ state }: { state: State }) {
  return (
    <div className="verify-art" data-state={state} aria-hidden="true">
      <span className="verify-art-ring" />
      <span className="verify-art-box" />
      {state === "success" && (
        <svg viewBox="0 0 24 24" width="30" height="30" fill="none" stroke="var(--toast-success)" strokeWidth="3">
          <path d="M5 12l5 5L20 7" />
        </svg>
      )}
      {state === "failed" && (
        <svg viewBox="0 0 24 24" width="26" height="26" fill="none" stroke="var(--destructive)" strokeWidth="3">
          <path d="M6 6l12 12M18 6L6 18" />
        </svg>
      )}
      {(state === "loading" || state === "widget") && (
        <svg viewBox="0 0 24 24" width="22" height="22" style={{ right: 14, bottom: 12 }} fill="var(--foreground)">
          <path d="M4 2l14 9-6 1.5L9 19z" />
        </svg>
      )}
    </div>
  );
}
