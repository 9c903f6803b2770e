"use client";

import { useEffect, useId, useRef, useState } from "react";
import { cx } from "@/components/kit/cx";
import { chartArea, chartPath } from "./chart-path";

const WIDTH = 240;
// Series whose draw-in was seen, by key (the rate chips keep one per session).
const drawnKeys = new Set<string>();

/**
 * A plot of a series: the curve only (no axes or captions) with a fading left
 * edge. It draws itself in once, over 0.63 s, when at least half of it is in
 * view; a new series morphs from the old one.
 */
export function Chart({ values, height = 64, fill = false, drawnKey, className }: { values: readonly number[]; height?: number; fill?: boolean; drawnKey?: string; className?: string }) {
  const root = useRef<SVGSVGElement>(null);
  const [drawn, setDrawn] = useState(() => (drawnKey ? drawnKeys.has(drawnKey) : false));
  const gradient = useId();

  useEffect(() => {
    if (drawn) return;
    const el = root.current;
    if (!el || typeof IntersectionObserver === "undefined") {
      setDrawn(true);
      return;
    }
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.intersectionRatio >= 0.5)) {
          setDrawn(true);
          if (drawnKey) drawnKeys.add(drawnKey);
          observer.disconnect();
        }
      },
      { threshold: [0.5] },
    );
    observer.observe(el);
    return () => observer.disconnect();
  }, [drawn, drawnKey]);

  const line = values.length ? chartPath(values, WIDTH, height) : "";
  return (
    <svg
      ref={root}
      className={cx("chart", drawn ? "chart--drawn" : "chart--waiting", drawnKey && drawnKeys.has(drawnKey) && "chart--seen", className)}
      viewBox={`0 0 ${WIDTH} ${height}`}
      preserveAspectRatio="none"
      height={height}
      aria-hidden="true"
      data-testid="chart"
    >
      {fill && (
        <>
          <defs>
            <linearGradient id={gradient} x1="0" y1="0" x2="0" y2="1">
              <stop offset="0" stopColor="currentColor" stopOpacity="0.28" />
              <stop offset="1" stopColor="currentColor" stopOpacity="0" />
            </linearGradient>
          </defs>
          <path className="chart-area" d={chartArea(values, WIDTH, height)} fill={`url(#${gradient})`} />
        </>
      )}
      <path className="chart-line" d={line} pathLength={1} fill="none" stroke="currentColor" strokeWidth="2" vectorEffect="non-scaling-stroke" />
    </svg>
  );
}
