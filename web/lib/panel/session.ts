"use client";

// The panel session as the web UI keeps it: `auth_data` (its presence means
// signed in), `token` and `auth_email` in local storage, the window events
// that tell the rest of the page when the account changed or the session
// ended, the persisted `SessionStore` flag and `watchSession` for pages.

import { useSyncExternalStore } from "react";
import { inDesktopShell } from "@/lib/native-bridge";
import { LocalKeys, readLocal, removeLocal, writeLocal, WindowEvents } from "@/lib/stored-keys";

function fire(name: string): void {
  if (typeof window !== "undefined") window.dispatchEvent(new Event(name));
}

/** The stored `auth_data`, or null when there is none or storage cannot be read. */
export function readAuthData(): string | null {
  return readLocal(LocalKeys.authData);
}

/** Stores a session; another `auth_data` than the stored one is another account, told by "quorvel-auth-changed". */
export function saveSession(token: string, authData: string, identity?: string | null): void {
  const changed = readAuthData() !== authData;
  if (changed) removeLocal(LocalKeys.ppanelSubscriptionId);
  writeLocal(LocalKeys.token, token);
  writeLocal(LocalKeys.authData, authData);
  if (identity) writeLocal(LocalKeys.authEmail, identity);
  if (changed) fire(WindowEvents.authChanged);
}

/** Ends the session and tells the page ("quorvel-auth-cleared"). */
export function clearSession(): void {
  for (const key of [LocalKeys.token, LocalKeys.authData, LocalKeys.authEmail, LocalKeys.ppanelSubscriptionId]) removeLocal(key);
  fire(WindowEvents.authCleared);
}

/**
 * Ends the session after a 401 only when it is still the session the request
 * began with; a late 401 of an earlier account leaves the new one alone.
 * Gives whether it ended the session.
 */
export function clearSessionIfCurrent(authDataAtStart: string | null): boolean {
  if (readAuthData() !== authDataAtStart) return false;
  clearSession();
  return true;
}

// --- SessionStore -------------------------------------------------------

interface SessionState {
  isAuthenticated: boolean;
}

type Listener = () => void;

function readPersisted(): boolean {
  const text = readLocal(LocalKeys.authStorage);
  if (!text) return false;
  try {
    return JSON.parse(text)?.state?.isAuthenticated === true;
  } catch {
    return false;
  }
}

/** What `logout` awaits in the desktop shell before the session goes (the connection store's clear). */
export type ConnectionClear = () => Promise<void>;
let connectionClear: ConnectionClear | null = null;

/** The connection store registers its clear step here, so that signing out ends the connection first. */
export function setConnectionClear(clear: ConnectionClear | null): void {
  connectionClear = clear;
}

class SessionStoreImpl {
  private state: SessionState = { isAuthenticated: false };
  private listeners = new Set<Listener>();
  private restored = false;

  private restore(): void {
    if (this.restored || typeof window === "undefined") return;
    this.restored = true;
    this.state = { isAuthenticated: readPersisted() };
  }

  get isAuthenticated(): boolean {
    this.restore();
    return this.state.isAuthenticated;
  }

  getState = (): SessionState => {
    this.restore();
    return this.state;
  };

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  setAuthenticated(value: boolean): void {
    this.restore();
    this.state = { isAuthenticated: value };
    writeLocal(LocalKeys.authStorage, JSON.stringify({ state: { isAuthenticated: value }, version: 0 }));
    for (const l of this.listeners) l();
  }

  /** Sets and gives whether `auth_data` is stored. */
  hydrateFromStorage(): boolean {
    const present = readAuthData() !== null;
    this.setAuthenticated(present);
    return present;
  }

  /** Ends the connection (in the desktop shell), then the session; a failed clear keeps the session. */
  async logout(): Promise<void> {
    if (inDesktopShell() && connectionClear) await connectionClear();
    clearSession();
    this.setAuthenticated(false);
  }
}

export type SessionStore = SessionStoreImpl;
export const SessionStore = new SessionStoreImpl();

/** The store's flag for components. */
export function useSessionStore(): SessionState {
  return useSyncExternalStore(SessionStore.subscribe, SessionStore.getState, () => ({ isAuthenticated: false }));
}

// --- watchSession -------------------------------------------------------

export interface SessionWatch {
  revision: number;
  authenticated: boolean;
}

let lastSeen: string | null | undefined = undefined;
let watchValue: SessionWatch = { revision: 0, authenticated: false };
const watchers = new Set<Listener>();
let unhook: (() => void) | null = null;

function rereadSession(): void {
  const now = readAuthData();
  if (now === lastSeen) return;
  lastSeen = now;
  watchValue = { revision: watchValue.revision + 1, authenticated: now !== null };
  for (const w of watchers) w();
}

function hookWindow(): () => void {
  const onStorage = (event: StorageEvent) => {
    if (event.key === null || event.key === LocalKeys.authData) rereadSession();
  };
  const names = [WindowEvents.authChanged, WindowEvents.authCleared, "focus", "pageshow"];
  window.addEventListener(WindowEvents.storage, onStorage);
  for (const n of names) window.addEventListener(n, rereadSession);
  return () => {
    window.removeEventListener(WindowEvents.storage, onStorage);
    for (const n of names) window.removeEventListener(n, rereadSession);
  };
}

/** Subscribes to the session: the value changes only when the stored `auth_data` text does. */
export function watchSession(listener: Listener): () => void {
  if (watchers.size === 0) {
    unhook = hookWindow();
    rereadSession();
  }
  watchers.add(listener);
  return () => {
    watchers.delete(listener);
    if (watchers.size === 0) {
      unhook?.();
      unhook = null;
      lastSeen = undefined;
    }
  };
}

/** The current value of the session watch. */
export function sessionSnapshot(): SessionWatch {
  if (watchers.size === 0) rereadSession();
  return watchValue;
}

const serverWatch: SessionWatch = { revision: 0, authenticated: false };

/** `watchSession` for components. */
export function useSessionWatch(): SessionWatch {
  return useSyncExternalStore(watchSession, sessionSnapshot, () => serverWatch);
}
