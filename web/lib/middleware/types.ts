// Records of the middleware client.

/** Parameters of the block scrambler. */
export interface CryptoConfig {
  seed: number;
  rounds: number;
  blockSize: number;
}

/** The deployment the page talks to, fixed for the page's life. */
export interface MiddlewareConfig {
  /** The middleware origin, without a trailing "/". */
  middlewareUrl: string;
  /** Sent as "X-Map-Token" on the set-up requests; keys the request signature. */
  mapToken: string;
  crypto: CryptoConfig;
}

/** What a page may give `window.__QUORVEL_CONFIG__` to point the client at another deployment. */
export interface WindowMiddlewareConfig {
  middlewareUrl?: unknown;
  mapToken?: unknown;
  crypto?: { seed?: unknown; rounds?: unknown; blockSize?: unknown };
}

/** The raw build settings (texts, possibly empty). */
export interface BuildSettings {
  middlewareUrl: string;
  mapToken: string;
  seed: string;
  rounds: string;
  blockSize: string;
}

/** A panel path's route map: path as sent -> panel path; both may hold `{name}` placeholders. */
export type RouteMap = Record<string, string>;

export type ThemeObject = Record<string, unknown>;

export interface RequestOptions {
  method?: string;
  headers?: HeadersInit;
  /** A text is sent as it is; any other value as its JSON text. */
  body?: unknown;
  cache?: RequestCache;
  signal?: AbortSignal;
  /** Keep the stored session on a 401 (the caller decides). */
  deferUnauthorized?: boolean;
}

declare global {
  interface Window {
    __QUORVEL_CONFIG__?: WindowMiddlewareConfig;
  }
}
