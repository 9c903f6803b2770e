"use client";

import { Fragment, type ReactNode } from "react";
import { deliveryMarkdown, type MdNode } from "@/lib/commerce/delivery-markdown";
import { CopyButton } from "./copy-button";

function render(nodes: MdNode[]): ReactNode {
  return nodes.map((n, i) => <Fragment key={i}>{renderNode(n)}</Fragment>);
}

function renderNode(n: MdNode): ReactNode {
  switch (n.kind) {
    case "text":
      return n.text;
    case "br":
      return <br />;
    case "rule":
      return <hr className="md-rule" />;
    case "heading":
      return <h4 className="md-heading">{render(n.children)}</h4>;
    case "paragraph":
      return <p className="md-paragraph">{render(n.children)}</p>;
    case "quote":
      return <blockquote className="md-quote">{render(n.children)}</blockquote>;
    case "strong":
      return <strong>{render(n.children)}</strong>;
    case "em":
      return <em>{render(n.children)}</em>;
    case "del":
      return <del>{render(n.children)}</del>;
    case "list": {
      const items = n.items.map((item, i) => <li key={i}>{render(item)}</li>);
      return n.ordered ? (
        <ol className="md-list" start={n.start}>
          {items}
        </ol>
      ) : (
        <ul className="md-list">{items}</ul>
      );
    }
    case "code":
      return n.block ? (
        <div className="md-chip md-chip--block" data-testid="code-chip">
          <code>{n.text}</code>
          <CopyButton text={n.text} />
        </div>
      ) : (
        <span className="md-chip" data-testid="code-chip">
          <code>{n.text}</code>
          <CopyButton text={n.text} />
        </span>
      );
    case "link":
      // Shown, never followed: the text and, when it says something else, the address as plain text.
      return (
        <span className="md-link" data-testid="md-link">
          <span className="md-link-text">{render(n.children)}</span>
          {n.address !== null && <span className="md-link-address">{" " + n.address}</span>}
        </span>
      );
  }
}

/** A delivered code written in Markdown, drawn as elements of the page and never as markup. */
export function DeliveryMarkdown({ source }: { source: string }) {
  return (
    <div className="md-delivery" data-testid="delivery-markdown">
      {render(deliveryMarkdown(source))}
    </div>
  );
}
