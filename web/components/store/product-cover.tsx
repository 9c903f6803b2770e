"use client";

import { useEffect, useRef, useState } from "react";
import { middlewareClient, middlewareConfig } from "@/lib/middleware/client";
import { acceptedImagePath, type Product } from "@/lib/commerce/products";
import { transportFetch, usesNativeTransport } from "@/lib/transport/transport";

/** How far outside the viewport a card may be when its cover starts loading. */
export const COVER_MARGIN_PX = 160;
export const coverTypes = new Set(["image/png", "image/jpeg", "image/webp"]);

/** Whether a reply's content type is one a cover may have. */
export function isCoverType(contentType: string | null): boolean {
  return contentType !== null && coverTypes.has(contentType.split(";")[0].trim().toLowerCase());
}

/** The drawn stand-in: a gauge for traffic packs, a ticket for general products, a closed box for blind boxes. */
export function DrawnCover({ kind }: { kind: string }) {
  return (
    <svg className="store-cover-art" viewBox="0 0 120 80" aria-hidden="true" data-testid="cover-drawn" data-art={kind}>
      <rect className="store-art-back" x="0" y="0" width="120" height="80" rx="10" />
      {kind === "traffic" ? (
        <g>
          <path className="store-art-line" d="M30 56a30 30 0 0 1 60 0" fill="none" strokeWidth="8" strokeLinecap="round" />
          <path className="store-art-accent-line" d="M30 56a30 30 0 0 1 42-27.5" fill="none" strokeWidth="8" strokeLinecap="round" />
          <path className="store-art-needle" d="M60 56 76 34" strokeWidth="4" strokeLinecap="round" />
          <circle className="store-art-accent" cx="60" cy="56" r="5" />
        </g>
      ) : kind === "blind_box" ? (
        <g>
          <path className="store-art-paper" d="M32 36h56v28a4 4 0 0 1-4 4H36a4 4 0 0 1-4-4Z" />
          <path className="store-art-fold" d="M28 26h64v12H28Z" />
          <path className="store-art-accent" d="M56 26h8v42h-8Z" />
          <path className="store-art-accent" d="M60 26c-6-10-16-10-16-4s10 4 16 4c6 0 16 2 16-4s-10-6-16 4Z" />
        </g>
      ) : (
        <g>
          <path className="store-art-paper" d="M24 24h72v10a6 6 0 0 0 0 12v10H24V46a6 6 0 0 0 0-12Z" />
          <path className="store-art-line" d="M74 26v28" strokeWidth="2" strokeDasharray="3 3" fill="none" />
          <path className="store-art-accent" d="M36 34h28v4H36ZM36 42h20v4H36Z" />
        </g>
      )}
    </svg>
  );
}

/**
 * A product's cover. Inside the desktop shell the image comes through the
 * back end's transport (no credentials, no redirects, only png, jpeg or webp)
 * and is shown from an object address released with the card; in a plain
 * browser the address is used directly. Until the card is near the viewport
 * nothing is fetched; on any failure the drawing stands in.
 */
export function ProductCover({ product, eager = false }: { product: Product; eager?: boolean }) {
  const path = acceptedImagePath(product);
  const holder = useRef<HTMLDivElement>(null);
  const [near, setNear] = useState(eager);
  const [src, setSrc] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    if (!path || near) return;
    const el = holder.current;
    if (!el || typeof IntersectionObserver === "undefined") {
      setNear(true);
      return;
    }
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) {
          observer.disconnect();
          setNear(true);
        }
      },
      { rootMargin: `${COVER_MARGIN_PX}px` },
    );
    observer.observe(el);
    return () => observer.disconnect();
  }, [path, near]);

  useEffect(() => {
    if (!path || !near) return;
    setFailed(false);
    setSrc(null);
    let objectUrl: string | null = null;
    const abort = new AbortController();
    void (async () => {
      try {
        await middlewareClient.init();
        const { middlewareUrl, mapToken } = middlewareConfig();
        const address = middlewareUrl + path;
        if (!usesNativeTransport()) {
          if (!abort.signal.aborted) setSrc(address);
          return;
        }
        const response = await transportFetch(address, { method: "GET", credentials: "omit", redirect: "error", signal: abort.signal }, middlewareUrl, mapToken);
        if (!response.ok || !isCoverType(response.headers.get("content-type"))) throw new Error("cover refused");
        const blob = await response.blob();
        if (abort.signal.aborted) return;
        objectUrl = URL.createObjectURL(blob);
        setSrc(objectUrl);
      } catch {
        if (!abort.signal.aborted) setFailed(true);
      }
    })();
    return () => {
      abort.abort();
      if (objectUrl) URL.revokeObjectURL(objectUrl);
    };
  }, [path, near]);

  return (
    <div className="store-cover" ref={holder} data-testid="product-cover">
      {path && src && !failed ? (
        <img src={src} alt="" referrerPolicy="no-referrer" data-testid="cover-image" onError={() => setFailed(true)} />
      ) : (
        <DrawnCover kind={product.kind} />
      )}
    </div>
  );
}
