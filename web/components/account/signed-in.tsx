"use client";

import type { ReactNode } from "react";
import { useSessionWatch } from "@/lib/panel/session";

/**
 * The account pages ask the panel nothing without a session; each session
 * builds them afresh, so nothing of one account's page survives into the next.
 */
export function SignedIn({ children, title, testId, className }: { children: ReactNode; title: string; testId: string; className: string }) {
  const { authenticated, revision } = useSessionWatch();
  if (!authenticated) {
    return (
      <main className={className} data-testid={testId}>
        <h1>{title}</h1>
      </main>
    );
  }
  return (
    <div key={revision} style={{ display: "contents" }}>
      {children}
    </div>
  );
}
