// The Markdown a delivered code may carry, reduced to a small tree of plain
// nodes built from the lexer's tokens. Nothing here ever becomes markup: raw
// HTML and anything unknown are kept as their source text, images load
// nothing and links are never followed.

import { lexer, type Token, type Tokens } from "marked";

export type MdNode =
  | { kind: "text"; text: string }
  | { kind: "heading" | "paragraph" | "quote" | "strong" | "em" | "del"; children: MdNode[] }
  | { kind: "list"; ordered: boolean; start: number; items: MdNode[][] }
  | { kind: "rule" }
  | { kind: "br" }
  | { kind: "code"; text: string; block: boolean }
  | { kind: "link"; children: MdNode[]; address: string | null };

export const MAX_MARKDOWN_DEPTH = 20;

// The lexer leaves named character references for an HTML renderer to read;
// as plain text they would show their source, so the common ones are read here.
const named: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: "\u00a0", "#39": "'" };
const decode = (text: string) => text.replace(/&(amp|lt|gt|quot|apos|nbsp|#39);/g, (_m, name: string) => named[name]);

function plain(tokens: Token[] | undefined): string {
  return (tokens ?? []).map((t) => ("tokens" in t && t.tokens ? plain(t.tokens) : "text" in t && typeof t.text === "string" ? decode(t.text) : "")).join("");
}

function inline(tokens: Token[] | undefined, depth: number): MdNode[] {
  return (tokens ?? []).flatMap((t) => node(t, depth));
}

function node(token: Token, depth: number): MdNode[] {
  if (depth > MAX_MARKDOWN_DEPTH) return [{ kind: "text", text: token.raw }];
  const next = depth + 1;
  switch (token.type) {
    case "space":
      return [];
    case "text": {
      const t = token as Tokens.Text;
      return t.tokens ? inline(t.tokens, next) : [{ kind: "text", text: decode(t.text) }];
    }
    case "escape":
      return [{ kind: "text", text: (token as Tokens.Escape).text }];
    case "paragraph":
    case "heading":
    case "strong":
    case "em":
    case "del": {
      const kind = token.type as "paragraph" | "heading" | "strong" | "em" | "del";
      return [{ kind, children: inline(token.tokens, next) }];
    }
    case "blockquote":
      return [{ kind: "quote", children: inline(token.tokens, next) }];
    case "list": {
      const list = token as Tokens.List;
      const start = typeof list.start === "number" ? list.start : 1;
      return [{ kind: "list", ordered: list.ordered, start, items: list.items.map((item): MdNode[] => (next > MAX_MARKDOWN_DEPTH ? [{ kind: "text", text: item.raw }] : inline(item.tokens, next + 1))) }];
    }
    case "hr":
      return [{ kind: "rule" }];
    case "br":
      return [{ kind: "br" }];
    case "codespan":
      return [{ kind: "code", text: (token as Tokens.Codespan).text, block: false }];
    case "code":
      return [{ kind: "code", text: (token as Tokens.Code).text, block: true }];
    case "image":
      // The description alone; the picture is never fetched.
      return [{ kind: "text", text: plain((token as Tokens.Image).tokens) || decode((token as Tokens.Image).text) }];
    case "link": {
      const link = token as Tokens.Link;
      const text = plain(link.tokens);
      return [{ kind: "link", children: inline(link.tokens, next), address: link.href && link.href !== text ? link.href : null }];
    }
    default:
      // Raw HTML, tables, definitions, task boxes and whatever else: their source as text.
      return [{ kind: "text", text: token.raw }];
  }
}

/** The node tree of a delivered code; text the lexer cannot read comes back whole as text. */
export function deliveryMarkdown(source: string): MdNode[] {
  try {
    return lexer(source, { gfm: true, breaks: true }).flatMap((t) => node(t, 1));
  } catch {
    return [{ kind: "text", text: source }];
  }
}
