"use client";

import DOMPurify from "dompurify";
import { useMemo } from "react";
import { readPlanContent } from "./plan-rules";

// Formatting only: the description comes from the panel, so nothing that runs,
// loads or restyles the page may pass.
const ALLOWED_TAGS = ["p", "br", "strong", "b", "em", "i", "u", "s", "del", "ul", "ol", "li", "h1", "h2", "h3", "h4", "h5", "h6", "a", "span", "blockquote", "code", "pre", "hr", "small"];
const ALLOWED_ATTR = ["href", "title"];
const SAFE_LINK = /^(https?:|mailto:)/i;

/** The description as cleaned HTML; links keep only http, https and mailto and open outside the window. */
export function cleanPlanHtml(html: string): string {
  if (typeof window === "undefined") return "";
  const purifier = DOMPurify(window);
  purifier.addHook("afterSanitizeAttributes", (node) => {
    if (node.tagName !== "A") return;
    const href = node.getAttribute("href")?.trim() ?? "";
    if (!SAFE_LINK.test(href)) node.removeAttribute("href");
    else {
      // The shell hands links with this target to the system browser; a plain browser opens a new tab.
      node.setAttribute("target", "_blank");
      node.setAttribute("rel", "noopener noreferrer");
    }
  });
  return purifier.sanitize(html, { ALLOWED_TAGS, ALLOWED_ATTR, ADD_ATTR: ["target", "rel"], ALLOW_DATA_ATTR: false });
}

export function PlanContent({ content, className }: { content: unknown; className?: string }) {
  const read = useMemo(() => readPlanContent(content), [content]);
  const html = useMemo(() => (read.kind === "html" ? cleanPlanHtml(read.html) : ""), [read]);
  const cls = "plan-content " + (className ?? "");
  if (read.kind === "features") {
    return (
      <ul className={cls + " plan-features"} data-testid="plan-content">
        {read.features.map((f, i) => (
          <li key={i} className={f.support ? "plan-feature" : "plan-feature plan-feature--off"}>
            <span className="plan-feature-mark" aria-hidden="true">
              {f.support ? "✓" : "✕"}
            </span>
            {f.support ? <span>{f.feature}</span> : <s>{f.feature}</s>}
          </li>
        ))}
      </ul>
    );
  }
  if (read.kind === "html") return <div className={cls + " plan-html"} data-testid="plan-content" dangerouslySetInnerHTML={{ __html: html }} />;
  return (
    <p className={cls + " plan-text"} data-testid="plan-content">
      {read.text}
    </p>
  );
}
