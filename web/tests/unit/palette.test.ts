import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

// The colour variables of the style sheet, per rule, as written.
const css = readFileSync(join(process.cwd(), "app", "globals.css"), "utf8");

function variablesOf(selector: string): Record<string, string> {
  const rules = [...css.matchAll(/([^{}]+)\{([^{}]*)\}/g)];
  const rule = rules.find((m) => m[1].split(",").map((s) => s.trim()).includes(selector));
  if (!rule) throw new Error("no rule for " + selector);
  const vars: Record<string, string> = {};
  for (const m of rule[2].matchAll(/(--[a-z-]+)\s*:\s*([^;]+);/g)) vars[m[1]] = m[2].trim();
  return vars;
}

// [variable, light, dark]
const palette: [string, string, string][] = [
  ["--background", "#fff", "#0a0a0a"],
  ["--foreground", "#0a0a0a", "#fafafa"],
  ["--muted", "#f5f5f5", "#171717"],
  ["--muted-foreground", "#737373", "#a3a3a3"],
  ["--border", "#e5e5e5", "#262626"],
  ["--ring", "#06f", "#3b82f6"],
  ["--primary", "#171717", "#fafafa"],
  ["--primary-foreground", "#fff", "#171717"],
  ["--secondary", "#f5f5f5", "#262626"],
  ["--secondary-foreground", "#171717", "#fafafa"],
  ["--input", "#e5e5e5", "#404040"],
  ["--destructive", "#dc2626", "#f87171"],
  ["--surface", "#0a0a0a", "#333"],
  ["--surface-foreground", "#fff", "#fafafa"],
];

describe("colour palette", () => {
  it("has the light and the dark column, and a forced scheme of each", () => {
    const root = variablesOf(":root");
    const dark = variablesOf(".dark");
    for (const [name, light, darkValue] of palette) {
      expect(root[name], name).toBe(light);
      expect(dark[name], name).toBe(darkValue);
    }
    expect(variablesOf(".theme-dark")).toEqual(dark);
  });

  it("gives dark segmented selectors their own surfaces", () => {
    expect(variablesOf(".dark")).toMatchObject({
      "--segment-surface": "#353535",
      "--segment-muted": "#171717",
      "--segment-muted-foreground": "#b3b3b3",
      "--segment-border": "#303030",
    });
  });

  it("lets a subtree forced light inside a dark page take back every dark value", () => {
    // Whatever the dark rule changes, the forced-light rule must set back to
    // the light value, or a light island inside a dark page keeps dark parts.
    const root = variablesOf(":root");
    const light = variablesOf(".theme-light");
    for (const name of Object.keys(variablesOf(".dark"))) expect(light[name], name).toBe(root[name]);
  });
});
