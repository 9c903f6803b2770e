"use client";

import { useEffect, useRef, useState } from "react";
import { callCore, useConnectionStore } from "@/lib/connection";
import { ErrorTextMapper } from "@/lib/error-text-mapper";
import { inDesktopShell } from "@/lib/native-bridge";

export interface DiagnosisService {
  name: string;
  status: "reachable" | "restricted" | "failed" | string;
  latency: number | null;
}

export interface DiagnosisResult {
  ip?: string | null;
  country?: string | null;
  organization?: string | null;
  quality?: string | null;
  network_type?: string | null;
  services?: DiagnosisService[];
}

export const diagnosisServices = [
  { name: "google", label: "Google" },
  { name: "github", label: "GitHub" },
  { name: "youtube", label: "YouTube" },
  { name: "openai", label: "OpenAI" },
] as const;

/** How many automatic runs one scope gets, and the wait before the second. */
export const AUTO_RUNS = 2;
export const SECOND_RUN_MS = 1500;

export interface DiagnosisState {
  scope: string;
  running: boolean;
  result: DiagnosisResult | null;
  error: string | null;
}

/**
 * The network diagnosis of the current scope (session, group, node and mode):
 * runs by request, and by itself at most twice per scope while connected in
 * the desktop shell before an exit address is known.
 */
export function useDiagnosis() {
  const snapshot = useConnectionStore((s) => s.snapshot);
  const intent = useConnectionStore((s) => s.connectionIntent);
  const connected = snapshot.phase === "connected";
  const scope = [snapshot.stats?.session_id ?? "", snapshot.group, snapshot.selected, snapshot.mode].join("|");
  const [state, setState] = useState<DiagnosisState>({ scope, running: false, result: null, error: null });
  const latestRun = useRef(0);
  const attempts = useRef(new Map<string, number>());
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  // Another scope, or the end of the connection, drops what was shown.
  const current: DiagnosisState = connected && state.scope === scope ? state : { scope, running: false, result: null, error: null };
  useEffect(() => {
    if (!connected) attempts.current.clear();
    if (state.scope !== scope || !connected) setState({ scope, running: false, result: null, error: null });
  }, [scope, connected]);

  const run = async (): Promise<void> => {
    if (!connected || current.running) return;
    const id = ++latestRun.current;
    const runScope = scope;
    setState({ scope: runScope, running: true, result: null, error: null });
    try {
      const result = await callCore<DiagnosisResult>("diagnose");
      if (!alive.current || id !== latestRun.current) return;
      setState((s) => (s.scope === runScope ? { scope: runScope, running: false, result, error: null } : s));
    } catch (error) {
      if (!alive.current || id !== latestRun.current) return;
      setState((s) => (s.scope === runScope ? { scope: runScope, running: false, result: null, error: ErrorTextMapper(error, undefined, "networkFailed") } : s));
    }
  };

  const steady = connected && intent === null;
  const exitKnown = Boolean(current.result?.ip);
  const auto = steady && inDesktopShell() && !!snapshot.stats?.session_id && !!snapshot.stats?.proxy_port && !exitKnown && !current.running;
  useEffect(() => {
    if (!auto) return;
    const used = attempts.current.get(scope) ?? 0;
    if (used >= AUTO_RUNS) return;
    const start = () => {
      attempts.current.set(scope, (attempts.current.get(scope) ?? 0) + 1);
      void run();
    };
    if (used === 0) {
      start();
      return;
    }
    const timer = window.setTimeout(start, SECOND_RUN_MS);
    return () => window.clearTimeout(timer);
    // A finished run counts even when its start and end were drawn in one render.
  }, [auto, scope, current.result, current.error]);

  return { ...current, connected, run };
}
