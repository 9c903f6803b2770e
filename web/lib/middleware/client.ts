// The web UI's one client of the service's middleware: deployment
// configuration and route map once per page life, panel paths turned into the
// paths that are sent, and every panel request signed, its body scrambled and
// its reply unscrambled. Other middleware services (commerce, guest checkout,
// captcha, sign-in by code) take only the origin and token from here.

import { clearSessionIfCurrent, readAuthData } from "@/lib/panel/session";
import { transportFetch } from "@/lib/transport/transport";
import { copyCrypto, middlewareConfig } from "./config";
import { scramble, unscramble } from "./scrambler";
import { bodyText, signatureHeaders } from "./signature";
import type { CryptoConfig, RequestOptions, RouteMap, ThemeObject } from "./types";

export { middlewareConfig } from "./config";
export type { CryptoConfig, MiddlewareConfig, RequestOptions, RouteMap, ThemeObject } from "./types";

/** The client's build identifier; a "development" build accepts every deployment. */
export const CLIENT_BUILD_ID = "development";
const PROTOCOL_VERSION = 3;

const decoder = new TextDecoder("utf-8");

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function parseDocument(bytes: Uint8Array): unknown {
  return JSON.parse(decoder.decode(bytes));
}

/** `message`, else `error`, of a parsed error body. */
function messageOf(value: unknown): string | undefined {
  if (!isObject(value)) return undefined;
  const picked = value.message || value.error;
  return picked ? String(picked) : undefined;
}

// The prefix of the environment-style names in a configuration's `env`.
const ENV_PREFIX = "NEXT_PUBLIC_";

function envText(env: Record<string, unknown>, name: string, fallback: string): string {
  const value = env[ENV_PREFIX + name];
  return value === undefined || value === null || value === "" ? fallback : String(value);
}

function envNumber(env: Record<string, unknown>, name: string, fallback: number): number {
  const n = Number(env[ENV_PREFIX + name]);
  return Number.isFinite(n) && n !== 0 ? n : fallback;
}

/** The theme configuration a deployment without a `theme` object gives through its `env`. */
export function themeFromEnv(env: Record<string, unknown>): ThemeObject {
  const layout = env[ENV_PREFIX + "BRAND_LOGO_LAYOUT"];
  return {
    brand_name: envText(env, "BRAND_NAME", "Quorvel"),
    brand_logo: envText(env, "BRAND_LOGO", ""),
    ...(layout === "wide" || layout === "icon-name" ? { brand_logo_layout: layout } : {}),
    primary_color: envText(env, "PRIMARY_COLOR", ""),
    recommended_plan_background_color: envText(env, "RECOMMENDED_PLAN_BACKGROUND_COLOR", ""),
    recommended_plan_tag_color: envText(env, "RECOMMENDED_PLAN_TAG_COLOR", ""),
    button_hover_hex: envText(env, "BUTTON_HOVER_HEX", ""),
    auth: {
      visual: envText(env, "AUTH_VISUAL", "image"),
      hero_image: envText(env, "AUTH_HERO_IMAGE", "/media/auth/auth-hero.jpg"),
      grid_color: envText(env, "AUTH_GRID_COLOR", "rgb(125, 211, 252)"),
      grid_square_size: envNumber(env, "AUTH_GRID_SQUARE_SIZE", 4),
      grid_gap: envNumber(env, "AUTH_GRID_GAP", 8),
      flicker_chance: envNumber(env, "AUTH_GRID_FLICKER_CHANCE", 0.18),
      max_opacity: envNumber(env, "AUTH_GRID_MAX_OPACITY", 0.28),
      interactive_grid_size: envNumber(env, "AUTH_INTERACTIVE_GRID_SIZE", 44),
      interactive_grid_columns: envNumber(env, "AUTH_INTERACTIVE_GRID_COLUMNS", 18),
      interactive_grid_rows: envNumber(env, "AUTH_INTERACTIVE_GRID_ROWS", 18),
    },
  };
}

/** The seed of a deployment's `cryptoConfig`: a text is read as hexadecimal. */
function replacementSeed(seed: unknown): number {
  return typeof seed === "string" ? parseInt(seed, 16) : (seed as number);
}

/** Splits off the query (from the first "?", kept with it). */
function splitQuery(path: string): [string, string] {
  const at = path.indexOf("?");
  return at < 0 ? [path, ""] : [path.slice(0, at), path.slice(at)];
}

const placeholder = /\{([A-Za-z0-9_]+)\}/g;

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

/** Matches a template against a whole path; gives each placeholder's text in the template's order. */
function matchTemplate(template: string, path: string): [string, string][] | null {
  const names: string[] = [];
  let pattern = "";
  let last = 0;
  for (const m of template.matchAll(placeholder)) {
    pattern += escapeRegExp(template.slice(last, m.index)) + "([^/]+)";
    names.push(m[1]);
    last = m.index + m[0].length;
  }
  pattern += escapeRegExp(template.slice(last));
  const found = new RegExp("^" + pattern + "$").exec(path);
  return found ? names.map((name, i) => [name, found[i + 1]]) : null;
}

export class MiddlewareClient {
  routeMap: RouteMap | null = null;
  reverseMap: Map<string, string> | null = null;
  themeConfig: ThemeObject | null = null;
  boardType = "";
  enablePlanConflictDialog = true;
  customizationCode = "";
  initialized = false;
  commerceAvailable = false;
  initPromise: Promise<void> | undefined = undefined;
  lastInitAttempt = 0;
  readonly RETRY_COOLDOWN = 30000;
  /** Only `crypto` is used (by requests), and only it is replaced by a deployment's `cryptoConfig`. */
  config: { baseUrl: string; mapToken: string; crypto: CryptoConfig } | null = null;

  private ownConfig() {
    if (!this.config) {
      const c = middlewareConfig();
      this.config = { baseUrl: c.middlewareUrl, mapToken: c.mapToken, crypto: copyCrypto(c.crypto) };
    }
    return this.config;
  }

  init(): Promise<void> {
    if (this.initialized) return Promise.resolve();
    if (this.initPromise) return this.initPromise;
    if (Date.now() - this.lastInitAttempt < this.RETRY_COOLDOWN && this.routeMap) return Promise.resolve();
    this.lastInitAttempt = Date.now();
    this.initPromise = (async () => {
      try {
        // Nothing of the configuration applies unless the route map arrives
        // too: a failed attempt leaves every accessor at its initial value.
        const apply = await this.fetchConfig();
        await this.fetchRouteMap();
        apply();
        this.initialized = true;
      } catch (error) {
        console.warn("[MiddlewareClient] Init failed:", error);
      } finally {
        this.initPromise = undefined;
      }
    })();
    return this.initPromise;
  }

  /** One set-up document: unsigned, with "X-Map-Token", unscrambled with the page's own parameters. */
  private async setupDocument(path: string, failure: string): Promise<unknown> {
    const { middlewareUrl, mapToken, crypto } = middlewareConfig();
    this.ownConfig();
    const response = await transportFetch(middlewareUrl + path, { method: "GET", headers: { "X-Map-Token": mapToken } }, middlewareUrl, mapToken);
    if (response.status < 200 || response.status > 299) throw new Error(failure + response.status);
    return parseDocument(unscramble(new Uint8Array(await response.arrayBuffer()), crypto));
  }

  /** Fetches and checks the configuration; gives the step that takes its values. */
  private async fetchConfig(): Promise<() => void> {
    const data = await this.setupDocument("/_proxy/config", "Config fetch failed: ");
    if (!isObject(data)) throw new Error("Config is not an object");
    if (CLIENT_BUILD_ID !== "development" && (data.buildId !== CLIENT_BUILD_ID || data.protocolVersion !== PROTOCOL_VERSION)) {
      throw new Error("CLIENT_DEPLOYMENT_MISMATCH");
    }
    let theme: ThemeObject | null = null;
    if (data.theme !== undefined && data.theme !== null && data.theme !== false) {
      theme = isObject(data.theme) ? data.theme : null;
    } else if (isObject(data.env)) {
      theme = themeFromEnv(data.env);
    } else {
      throw new Error("Config holds neither theme nor env");
    }
    return () => {
      this.boardType = typeof data.boardType === "string" ? data.boardType : "";
      this.commerceAvailable = data.commerceAvailable === true;
      this.enablePlanConflictDialog = data.enablePlanConflictDialog !== false;
      this.customizationCode = typeof data.customizationCode === "string" ? data.customizationCode : "";
      this.themeConfig = theme;
      const replacement = data.cryptoConfig;
      if (isObject(replacement)) {
        const own = this.ownConfig();
        own.crypto = {
          seed: replacementSeed(replacement.seed),
          rounds: replacement.rounds === undefined || replacement.rounds === null ? own.crypto.rounds : (replacement.rounds as number),
          blockSize:
            replacement.blockSize === undefined || replacement.blockSize === null ? own.crypto.blockSize : (replacement.blockSize as number),
        };
      }
    };
  }

  private async fetchRouteMap(): Promise<void> {
    const data = await this.setupDocument("/_proxy/map", "Route map fetch failed: ");
    if (!isObject(data)) throw new Error("Route map is not an object");
    const reverse = new Map<string, string>();
    for (const [sent, panel] of Object.entries(data)) reverse.set(String(panel), sent);
    this.routeMap = data as RouteMap;
    this.reverseMap = reverse;
  }

  /** The path to send for a panel path (query kept). */
  resolvePath(path: string): string {
    const [bare, query] = splitQuery(path);
    if (!this.reverseMap) return path;
    const exact = this.reverseMap.get(bare);
    if (exact !== undefined) return exact + query;
    for (const [template, sent] of this.reverseMap) {
      if (!template.includes("{")) continue;
      const values = matchTemplate(template, bare);
      if (!values) continue;
      let out = sent;
      for (const [name, value] of values) out = out.replace("{" + name + "}", () => value);
      return out + query;
    }
    return path;
  }

  /** One panel request; the result is the parsed reply. */
  async request<T = unknown>(path: string, options: RequestOptions = {}): Promise<T> {
    // The session this request belongs to: a 401 ends only that one.
    const authAtStart = readAuthData();
    if (!this.initialized) await this.init();
    const { middlewareUrl, mapToken } = middlewareConfig();
    const crypto = this.ownConfig().crypto;
    const sent = this.resolvePath(path);
    const text = bodyText(options.body);
    const signed = await signatureHeaders({ method: (options.method ?? "GET").toUpperCase(), path: sent, body: text, mapToken });
    const headers = new Headers(options.headers);
    for (const [name, value] of signed) headers.set(name, value);
    const body = text === "" ? undefined : scramble(new TextEncoder().encode(text), crypto);
    const response = await transportFetch(
      middlewareUrl + sent,
      { method: options.method ?? "GET", headers, body, cache: options.cache, signal: options.signal },
      middlewareUrl,
      mapToken,
    );
    const type = response.headers.get("content-type") ?? "";
    const bytes = new Uint8Array(await response.arrayBuffer());
    const scrambled = type.includes("octet-stream") && bytes.length > 0;
    if (response.status < 200 || response.status > 299) {
      const error = this.statusError(response.status, bytes, scrambled, crypto);
      if (response.status === 401 && options.deferUnauthorized !== true) clearSessionIfCurrent(authAtStart);
      throw error;
    }
    if (scrambled) {
      const decoded = decoder.decode(unscramble(bytes, crypto));
      try {
        return JSON.parse(decoded) as T;
      } catch {
        console.warn("[MiddlewareClient] Failed to parse decrypted JSON");
        return decoded as T;
      }
    }
    if (bytes.length === 0) return {} as T;
    const decoded = decoder.decode(bytes);
    try {
      return JSON.parse(decoded) as T;
    } catch {
      return decoded as T;
    }
  }

  private statusError(status: number, bytes: Uint8Array, scrambled: boolean, crypto: CryptoConfig): Error {
    let message = "HTTP " + status;
    if (scrambled) {
      try {
        message = messageOf(parseDocument(unscramble(bytes, crypto))) ?? message;
      } catch {
        // An error body that does not unscramble to JSON keeps the status message.
      }
    } else if (bytes.length > 0) {
      const decoded = decoder.decode(bytes);
      try {
        message = messageOf(JSON.parse(decoded)) ?? decoded;
      } catch {
        message = decoded;
      }
    }
    if (status === 401) message = "Unauthorized";
    console.warn("[MiddlewareClient] API error:", status, message);
    return new Error("HTTP " + status + ": " + message);
  }

  getThemeConfig(): ThemeObject | null {
    return this.themeConfig;
  }
  hasCommerce(): boolean {
    return this.commerceAvailable;
  }
  getBoardType(): string {
    return this.boardType;
  }
  isPlanConflictDialogEnabled(): boolean {
    return this.enablePlanConflictDialog;
  }
  getCustomizationCode(): string {
    return this.customizationCode;
  }
  getRouteMap(): RouteMap | null {
    return this.routeMap;
  }
  isReady(): boolean {
    return this.initialized;
  }
}

/** The page's one client. */
export const middlewareClient = new MiddlewareClient();

export function getBoardType(): string {
  return middlewareClient.getBoardType();
}
