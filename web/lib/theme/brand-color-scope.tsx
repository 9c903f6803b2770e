"use client";

import { useEffect, type CSSProperties, type ReactNode } from "react";
import { brandVariables } from "./colors";
import { usePrimaryColor } from "./theme-config-provider";

/**
 * Carries the brand variables for the primary colour, and writes them on the
 * document root while mounted so that portals outside the tree get them too.
 * It has no box of its own.
 */
export function BrandColorScope({ className, children }: { className?: string; children: ReactNode }) {
  const { primaryColor } = usePrimaryColor();
  const vars = brandVariables(primaryColor);

  useEffect(() => {
    const root = document.documentElement.style;
    for (const [name, value] of Object.entries(vars)) root.setProperty(name, value);
    return () => {
      for (const name of Object.keys(vars)) root.removeProperty(name);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [primaryColor]);

  return (
    <div className={["brand-scope", className].filter(Boolean).join(" ")} style={vars as CSSProperties}>
      {children}
    </div>
  );
}
