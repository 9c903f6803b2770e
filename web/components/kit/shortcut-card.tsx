"use client";

import Link from "next/link";
import { useRef } from "react";
import { PageIllustration, type IllustrationKind } from "./illustrations";
import "./kit.css";

/**
 * A link card with a page illustration, a label and a chevron. Pointing at it
 * or focusing it plays the illustration's animations again, once all of them
 * have finished.
 */
export function ShortcutCard({ href, label, art, className }: { href: string; label: string; art: IllustrationKind; className?: string }) {
  const artRef = useRef<HTMLSpanElement>(null);
  const replay = () => {
    const el = artRef.current;
    if (!el || typeof el.getAnimations !== "function") return;
    const animations = el.getAnimations({ subtree: true });
    if (animations.length === 0 || animations.some((a) => a.playState !== "finished")) return;
    for (const a of animations) {
      a.currentTime = 0;
      a.play();
    }
  };
  return (
    <Link href={href} className={["kit-shortcut", "rounded", className].filter(Boolean).join(" ")} onPointerEnter={replay} onFocus={replay}>
      <span className="kit-shortcut-art" ref={artRef}>
        <PageIllustration kind={art} size={44} />
      </span>
      <span className="kit-shortcut-label">{label}</span>
      <svg className="kit-shortcut-chevron" viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
        <path d="m9 18 6-6-6-6" />
      </svg>
    </Link>
  );
}
