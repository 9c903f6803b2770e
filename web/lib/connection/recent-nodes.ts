import { LocalKeys, readLocal, writeLocal } from "@/lib/stored-keys";
import type { CoreNode } from "./types";

const LIMIT = 20;

/** The stored list, newest first: non-empty names only, each once, at most 20; anything unreadable is none. */
export function readRecentNodes(): string[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(readLocal(LocalKeys.recentNodes) ?? "[]");
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const names: string[] = [];
  for (const value of parsed) {
    if (typeof value !== "string" || value === "" || names.includes(value)) continue;
    names.push(value);
    if (names.length === LIMIT) break;
  }
  return names;
}

/** Puts the name first and stores the list; a storage failure only loses the write. */
export function rememberRecentNode(name: string): string[] {
  const names = [name, ...readRecentNodes().filter((n) => n !== name)].slice(0, LIMIT);
  writeLocal(LocalKeys.recentNodes, JSON.stringify(names));
  return names;
}

/** Up to `count` nodes: the recent ones in their order, then the rest in profile order. */
export function pickRecentNodes(nodes: readonly CoreNode[], recent: readonly string[], count = 5): CoreNode[] {
  const byName = new Map<string, CoreNode>();
  for (const node of nodes) if (!byName.has(node.name)) byName.set(node.name, node);
  const picked: CoreNode[] = [];
  const taken = new Set<string>();
  const take = (node: CoreNode | undefined) => {
    if (!node || taken.has(node.name) || picked.length >= count) return;
    taken.add(node.name);
    picked.push(node);
  };
  for (const name of recent) take(byName.get(name));
  for (const node of nodes) take(node);
  return picked;
}
