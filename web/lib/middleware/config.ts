// The deployment the client talks to. The origin, map token and scrambler
// parameters are build settings of the web UI (see next.config.ts); a page
// may point the client elsewhere with `window.__QUORVEL_CONFIG__`.

import type { BuildSettings, CryptoConfig, MiddlewareConfig, WindowMiddlewareConfig } from "./types";

// Next.js inlines only literal `process.env.NAME` reads, so each is spelled out.
export const buildSettings: BuildSettings = {
  middlewareUrl: process.env.QUORVEL_MIDDLEWARE_URL ?? "",
  mapToken: process.env.QUORVEL_MAP_TOKEN ?? "",
  seed: process.env.QUORVEL_SEED ?? "",
  rounds: process.env.QUORVEL_ROUNDS ?? "",
  blockSize: process.env.QUORVEL_BLOCK_SIZE ?? "",
};

/** The seed of a build whose seed setting is empty, zero or not a number. */
export const FALLBACK_SEED = 0x5eed2f1d;
export const DEFAULT_ROUNDS = 8;
export const DEFAULT_BLOCK_SIZE = 256;

function settingNumber(text: string, fallback: number): number {
  if (!text.trim()) return fallback;
  const n = Number(text);
  return Number.isFinite(n) && n !== 0 ? n : fallback;
}

/** The built-in values a build carries. */
export function builtInConfig(settings: BuildSettings): MiddlewareConfig {
  return {
    middlewareUrl: settings.middlewareUrl.trim().replace(/\/$/, ""),
    mapToken: settings.mapToken.trim(),
    crypto: {
      seed: settingNumber(settings.seed, FALLBACK_SEED),
      rounds: settingNumber(settings.rounds, DEFAULT_ROUNDS),
      blockSize: settingNumber(settings.blockSize, DEFAULT_BLOCK_SIZE),
    },
  };
}

/** A number or a text whose ordinary numeric conversion is finite; else the fallback. */
function overrideNumber(value: unknown, fallback: number): number {
  if (typeof value === "number") return Number.isFinite(value) ? value : fallback;
  if (typeof value === "string") {
    const n = Number(value);
    return Number.isFinite(n) ? n : fallback;
  }
  return fallback;
}

function nonEmptyText(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

const deploymentToken = /^et1\.((?:[0-9a-f]{2}){66,75})$/;

/** Seed of a built-in token: the last 8 hex digits of a valid "et1." token, else the built-in seed. */
function seedOfToken(token: string, seed: number): number {
  if (!token.startsWith("et1.")) return seed;
  const match = deploymentToken.exec(token);
  if (!match) throw new Error("INVALID_DEPLOYMENT_TOKEN");
  return parseInt(match[1].slice(-8), 16);
}

/** Builds the page's `MiddlewareConfig` from the built-in values and an optional window override. */
export function buildMiddlewareConfig(builtIn: MiddlewareConfig, override: unknown): MiddlewareConfig {
  if (override && typeof override === "object") {
    const o = override as WindowMiddlewareConfig;
    const crypto = o.crypto && typeof o.crypto === "object" ? o.crypto : {};
    const url = nonEmptyText(o.middlewareUrl);
    return {
      middlewareUrl: url ? url.replace(/\/$/, "") : builtIn.middlewareUrl,
      mapToken: nonEmptyText(o.mapToken) ?? builtIn.mapToken,
      crypto: {
        seed: overrideNumber(crypto.seed, builtIn.crypto.seed),
        rounds: overrideNumber(crypto.rounds, builtIn.crypto.rounds),
        blockSize: overrideNumber(crypto.blockSize, builtIn.crypto.blockSize),
      },
    };
  }
  return { ...builtIn, crypto: { ...builtIn.crypto, seed: seedOfToken(builtIn.mapToken, builtIn.crypto.seed) } };
}

let loaded: { config: MiddlewareConfig } | { error: Error } | null = null;

/**
 * The page's `MiddlewareConfig`, built once. A malformed built-in deployment
 * token makes every call fail with "INVALID_DEPLOYMENT_TOKEN".
 */
export function middlewareConfig(): MiddlewareConfig {
  if (!loaded) {
    try {
      const override = typeof window !== "undefined" ? window.__QUORVEL_CONFIG__ : undefined;
      loaded = { config: buildMiddlewareConfig(builtInConfig(buildSettings), override) };
    } catch (error) {
      loaded = { error: error instanceof Error ? error : new Error(String(error)) };
    }
  }
  if ("error" in loaded) throw loaded.error;
  return loaded.config;
}

/** Forgets the built record, so a test can load the page's configuration again. */
export function resetMiddlewareConfigForTests(): void {
  loaded = null;
}

export function copyCrypto(crypto: CryptoConfig): CryptoConfig {
  return { seed: crypto.seed, rounds: crypto.rounds, blockSize: crypto.blockSize };
}
