"use client";

import { useEffect, useRef, useState } from "react";
import { useReducedMotion } from "@/lib/theme/reduced-motion";
import { useThemeConfig } from "@/lib/theme/theme-config-provider";
import { usePageTheme } from "@/lib/theme/theme-provider";
import type { CoinFormation, CoinScene } from "./glass-coins";

export type VisualFormation = "ring" | "check" | "cross";

export interface AuthVisualProps {
  greeting?: string;
  formation?: VisualFormation;
  /** Called once the celebration of a "check" formation has finished. */
  onCelebrated?: () => void;
}

/** The decorative half of the sign-in pages, by the brand's `authVisual`. */
export function AuthVisual({ greeting, formation = "ring", onCelebrated }: AuthVisualProps) {
  const { brand } = useThemeConfig();
  return (
    <div className="auth-visual" data-visual={brand.authVisual} data-formation={formation}>
      {brand.authVisual === "flickering-grid" ? (
        <FlickeringGrid {...brand.authFlickeringGrid} />
      ) : brand.authVisual === "interactive-grid" ? (
        <InteractiveGrid {...brand.authInteractiveGrid} />
      ) : (
        <GlassCoins formation={formation} onCelebrated={onCelebrated} />
      )}
      {greeting && (
        <p className="auth-visual-greeting" data-testid="auth-greeting">
          {greeting}
        </p>
      )}
    </div>
  );
}

/** Coins tinted from the primary colour; the scene loads on demand, and a page whose scene fails stays plain. */
function GlassCoins({ formation, onCelebrated }: { formation: VisualFormation; onCelebrated?: () => void }) {
  const host = useRef<HTMLDivElement>(null);
  const scene = useRef<CoinScene | null>(null);
  const [state, setState] = useState<"loading" | "ready" | "failed">("loading");
  const { primaryColor } = useThemeConfig();
  const { resolvedTheme } = usePageTheme();
  const reduced = useReducedMotion();
  const celebrated = useRef(onCelebrated);
  celebrated.current = onCelebrated;

  useEffect(() => {
    let gone = false;
    import("./glass-coins")
      .then(({ createCoinScene }) => {
        if (gone || !host.current) return;
        scene.current = createCoinScene(host.current, () => celebrated.current?.());
        setState("ready");
      })
      .catch(() => {
        if (!gone) setState("failed");
      });
    return () => {
      gone = true;
      scene.current?.dispose();
      scene.current = null;
    };
  }, []);

  useEffect(() => {
    scene.current?.setTint(primaryColor, resolvedTheme === "dark");
  }, [primaryColor, resolvedTheme, state]);
  useEffect(() => {
    scene.current?.setReducedMotion(reduced);
  }, [reduced, state]);
  useEffect(() => {
    scene.current?.form(formation as CoinFormation);
  }, [formation, state]);

  if (state === "failed") return null;
  return (
    <div className="auth-coins" ref={host} aria-hidden="true" data-state={state}>
      {state === "loading" && <div className="auth-coins-skeleton" />}
    </div>
  );
}

function FlickeringGrid({ color, squareSize, gridGap, flickerChance, maxOpacity }: { color: string; squareSize: number; gridGap: number; flickerChance: number; maxOpacity: number }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const reduced = useReducedMotion();

  useEffect(() => {
    const el = canvas.current;
    const ctx = el?.getContext("2d");
    if (!el || !ctx) return;
    const size = Number(squareSize) || 4;
    const step = size + (Number(gridGap) || 8);
    const chance = Number(flickerChance);
    const top = Number(maxOpacity);
    let cols = 0;
    let rows = 0;
    let opacities = new Float32Array(0);
    let frame = 0;
    let last = performance.now();
    let visible = true;

    const draw = () => {
      const ratio = window.devicePixelRatio || 1;
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      ctx.clearRect(0, 0, el.width, el.height);
      ctx.fillStyle = color;
      for (let c = 0; c < cols; c++) {
        for (let r = 0; r < rows; r++) {
          ctx.globalAlpha = opacities[c * rows + r];
          ctx.fillRect(c * step, r * step, size, size);
        }
      }
      ctx.globalAlpha = 1;
    };
    const resize = () => {
      const ratio = window.devicePixelRatio || 1;
      const { width, height } = el.getBoundingClientRect();
      el.width = Math.max(1, Math.floor(width * ratio));
      el.height = Math.max(1, Math.floor(height * ratio));
      cols = Math.ceil(width / step);
      rows = Math.ceil(height / step);
      opacities = Float32Array.from({ length: cols * rows }, () => Math.random() * top);
      draw();
    };
    const tick = (now: number) => {
      const seconds = (now - last) / 1000;
      last = now;
      for (let i = 0; i < opacities.length; i++) if (Math.random() < chance * seconds) opacities[i] = Math.random() * top;
      draw();
      frame = requestAnimationFrame(tick);
    };
    const run = () => {
      cancelAnimationFrame(frame);
      if (visible && !reduced) {
        last = performance.now();
        frame = requestAnimationFrame(tick);
      }
    };
    const sizes = new ResizeObserver(resize);
    sizes.observe(el);
    const seen = new IntersectionObserver(([entry]) => {
      visible = entry.isIntersecting;
      run();
    });
    seen.observe(el);
    resize();
    run();
    return () => {
      cancelAnimationFrame(frame);
      sizes.disconnect();
      seen.disconnect();
    };
  }, [color, squareSize, gridGap, flickerChance, maxOpacity, reduced]);

  return (
    <div className="auth-grid auth-grid--flicker">
      <canvas ref={canvas} className="auth-grid-canvas" aria-hidden="true" />
    </div>
  );
}

function InteractiveGrid({ squareSize, columns, rows }: { squareSize: number; columns: number; rows: number }) {
  const size = Number(squareSize) || 44;
  const cols = Number(columns) || 18;
  const count = Number(rows) || 18;
  const [lit, setLit] = useState<number | null>(null);
  return (
    <div className="auth-grid">
      <svg className="auth-grid-svg" width={cols * size} height={count * size} aria-hidden="true" onPointerLeave={() => setLit(null)}>
        {Array.from({ length: cols * count }, (_, i) => (
          <rect
            key={i}
            x={(i % cols) * size}
            y={Math.floor(i / cols) * size}
            width={size}
            height={size}
            className={i === lit ? "auth-grid-cell is-lit" : "auth-grid-cell"}
            onPointerEnter={() => setLit(i)}
          />
        ))}
      </svg>
    </div>
  );
}

/** Greeting key by the local hour. */
export function greetingKey(hour: number): "night" | "morning" | "afternoon" | "evening" {
  if (hour < 5) return "night";
  if (hour < 12) return "morning";
  if (hour < 18) return "afternoon";
  if (hour < 22) return "evening";
  return "night";
}
