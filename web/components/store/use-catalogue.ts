"use client";

import { useCallback, useEffect, useRef, useState } from "react";
import { isCommerceAvailable, listProducts } from "@/lib/commerce/client";
import type { Catalogue, Product } from "@/lib/commerce/products";

export interface CatalogueSource {
  /** Null while the first load runs. */
  catalogue: Catalogue | null;
  /** The last load failed (an earlier catalogue may still be there). */
  error: boolean;
}

const emptyCatalogue: Catalogue = { products: [] };

/** The reply as a catalogue; entries that are not products with an id are left out. */
export function readCatalogue(reply: unknown): Catalogue {
  if (reply === null || typeof reply !== "object" || !Array.isArray((reply as Catalogue).products)) throw new Error("COMMERCE_CATALOGUE_INVALID");
  const r = reply as Catalogue;
  const products = (r.products as unknown[]).filter(
    (p): p is Product => p !== null && typeof p === "object" && typeof (p as Product).id === "string" && typeof (p as Product).kind === "string",
  );
  return { ...r, products };
}

/**
 * The store catalogue, loaded at once, again when the page becomes visible or
 * the window gains focus (never two loads at a time), and again when `reload`
 * or `productId` changes. Without commerce it is empty and nothing is asked.
 */
export function useCatalogue(reload = 0, productId: string | null = null): CatalogueSource {
  const [state, setState] = useState<CatalogueSource>({ catalogue: null, error: false });
  // The load under way; a focus or visibility change meanwhile starts none.
  const running = useRef<AbortController | null>(null);
  const alive = useRef(true);

  const load = useCallback(async () => {
    if (running.current || !alive.current) return;
    const abort = new AbortController();
    running.current = abort;
    try {
      const catalogue = (await isCommerceAvailable()) ? readCatalogue(await listProducts(abort.signal)) : emptyCatalogue;
      if (alive.current && !abort.signal.aborted) setState({ catalogue, error: false });
    } catch (error) {
      // A session that changed under the request is not a failure of the store: the page is rebuilt.
      const aborted = abort.signal.aborted || (error instanceof DOMException && error.name === "AbortError");
      if (alive.current && !aborted) setState((s) => ({ catalogue: s.catalogue, error: true }));
    } finally {
      if (running.current === abort) running.current = null;
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    const onVisible = () => {
      if (document.visibilityState === "visible") void load();
    };
    const onFocus = () => void load();
    document.addEventListener("visibilitychange", onVisible);
    window.addEventListener("focus", onFocus);
    return () => {
      alive.current = false;
      running.current?.abort();
      running.current = null;
      document.removeEventListener("visibilitychange", onVisible);
      window.removeEventListener("focus", onFocus);
    };
  }, [load]);

  useEffect(() => {
    void load();
  }, [load, reload, productId]);

  return state;
}
