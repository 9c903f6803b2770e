"use client";

import { useLayoutEffect, useRef, useState } from "react";
import { cx } from "@/components/kit/cx";
import { nodeRegion } from "@/components/connection";
import type { CoreNode } from "@/lib/connection";

const GRID_W = 265;
const GRID_H = 100;

export interface MapPoint {
  key: string;
  x: number;
  y: number;
  chosen: boolean;
}

/** The node points of the profile at their regions' places; on Android one point per place (the chosen one wins). */
export function mapPoints(nodes: readonly CoreNode[], selected: string, dedupe: boolean): MapPoint[] {
  const points: MapPoint[] = [];
  for (const node of nodes) {
    const region = nodeRegion(node.name);
    if (!region) continue;
    points.push({ key: node.name, x: region.x, y: region.y, chosen: node.name === selected });
  }
  if (!dedupe) return points;
  const byPlace = new Map<string, MapPoint>();
  for (const p of points) {
    const at = p.x + "," + p.y;
    const held = byPlace.get(at);
    if (!held || (p.chosen && !held.chosen)) byPlace.set(at, p);
  }
  return [...byPlace.values()];
}

/**
 * The move that brings a grid point to the focus point under a zoom, in
 * shares of the map's size; the vertical move is held within what the zoom
 * leaves, ±(zoom − 1) × 50 %.
 */
export function mapShift(point: { x: number; y: number }, focus: { x: number; y: number }, zoom: number): { x: number; y: number } {
  const limit = (zoom - 1) * 0.5;
  const dx = ((focus.x - point.x) / GRID_W) * zoom;
  const dy = ((focus.y - point.y) / GRID_H) * zoom;
  return { x: dx, y: Math.max(-limit, Math.min(limit, dy)) };
}

export interface ConnectionMapProps {
  nodes: readonly CoreNode[];
  selected: string;
  /** The chosen point is green and pulses. */
  live: boolean;
  zoom: number;
  /** Focus point on the grid (x of 265; y of 100). */
  focusX: number;
  android: boolean;
  className?: string;
}

export function ConnectionMap({ nodes, selected, live, zoom, focusX, android, className }: ConnectionMapProps) {
  const box = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState({ w: 0, h: 0 });
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => setSize({ w: el.clientWidth, h: el.clientHeight });
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const points = mapPoints(nodes, selected, android);
  const chosen = points.find((p) => p.chosen);
  const focus = { x: focusX, y: 50 };
  const shift = mapShift(chosen ?? focus, focus, zoom);
  // The grid covers the box: as wide as the box, or wider to keep its shape.
  const gridW = Math.max(size.w, size.h * (GRID_W / GRID_H));
  const gridH = gridW / (GRID_W / GRID_H);
  const left = (size.w - gridW) / 2;
  const top = (size.h - gridH) / 2;
  // The box's focus is where the focus point sits on the unmoved grid.
  const originX = left + (focus.x / GRID_W) * gridW;
  const originY = top + (focus.y / GRID_H) * gridH;
  const tile = android ? "/maps/connection-world-mobile.webp" : "/maps/connection-world.svg";

  return (
    <div ref={box} className={cx("conn-map", className)} data-testid="connection-map" aria-hidden="true">
      <div
        className="conn-map-grid"
        data-zoom={zoom}
        style={{
          left,
          top,
          width: gridW,
          height: gridH,
          transformOrigin: `${originX - left}px ${originY - top}px`,
          transform: `translate(${shift.x * gridW}px, ${shift.y * gridH}px) scale(${zoom})`,
          backgroundImage: `url(${tile})`,
          backgroundSize: `${gridW}px ${gridH}px`,
        }}
      >
        {points.map((p) => (
          <span
            key={p.key}
            className={cx("conn-map-point", p.chosen && "conn-map-point--chosen", p.chosen && live && "conn-map-point--live")}
            data-chosen={p.chosen || undefined}
            style={{ left: `${(p.x / GRID_W) * 100}%`, top: `${(p.y / GRID_H) * 100}%` }}
          />
        ))}
      </div>
    </div>
  );
}
