"use client";

import { useEffect, useState } from "react";
import { fetchPanelConfig } from "@/lib/panel/orders";
import { readAuthData } from "@/lib/panel/session";
import { fetchPlans, type Plan } from "@/lib/panel/plans";

export type PlansLoad = { state: "loading" } | { state: "signedOut" } | { state: "failed"; error: unknown } | { state: "ready"; plans: Plan[]; symbol: string };

/** Plans and the panel configuration, loaded together; a result after the page was left is dropped. */
export function usePlansAndConfig(fallbackSymbol: string): PlansLoad {
  const [load, setLoad] = useState<PlansLoad>({ state: "loading" });
  useEffect(() => {
    let live = true;
    // The panel answers only a session; without one there is nothing to ask.
    if (readAuthData() === null) {
      setLoad({ state: "signedOut" });
      return;
    }
    Promise.all([fetchPlans(), fetchPanelConfig()]).then(
      ([plans, config]) => {
        if (!live) return;
        const list = Array.isArray(plans?.data) ? plans.data.filter((p) => p.show !== 0 && (p.show as unknown) !== false) : [];
        setLoad({ state: "ready", plans: list, symbol: config?.data?.currency_symbol || fallbackSymbol });
      },
      (error) => live && setLoad({ state: "failed", error }),
    );
    return () => {
      live = false;
    };
  }, [fallbackSymbol]);
  return load;
}
