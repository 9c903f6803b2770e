import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { geoContains } from "d3-geo";
import type { Feature } from "geojson";
import { feature } from "topojson-client";
import type { GeometryCollection, Topology } from "topojson-specification";
import { describe, expect, it } from "vitest";
import { routes } from "@/lib/routes";
import { fromGrid, GRID_HEIGHT, GRID_WIDTH } from "../../scripts/world-grid.mjs";

const web = fileURLToPath(new URL("../..", import.meta.url));
const out = join(web, "out");

describe("static files of the export", () => {
  it.each(["1x1", "4x3"])("carries the 271 flags of /flag/%s/, named by country or region code", (shape) => {
    const names = readdirSync(join(out, "flag", shape));
    expect(names).toHaveLength(271);
    expect(names.every((n) => /^[a-z]+(-[a-z]+)?\.svg$/.test(n))).toBe(true);
    expect(names.filter((n) => /^[a-z]{2}\.svg$/.test(n))).toHaveLength(257);
    for (const code of ["tr", "gb-sct", "hk", "us", "cn"]) expect(names).toContain(code + ".svg");
    expect(readFileSync(join(out, "flag", shape, "tr.svg"), "utf8")).toMatch(/^<svg[^>]*xmlns="http:\/\/www\.w3\.org\/2000\/svg"/);
  });

  it("carries the four service marks with their attribution note", () => {
    const dir = join(out, "brands");
    expect(readdirSync(dir).sort()).toEqual(["ATTRIBUTION.txt", "github.svg", "google.svg", "openai.svg", "youtube.svg"]);
    for (const [file, title] of [["google.svg", "Google"], ["github.svg", "GitHub"], ["youtube.svg", "YouTube"], ["openai.svg", "OpenAI"]]) {
      const svg = readFileSync(join(dir, file), "utf8");
      expect(svg, file).toMatch(/^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg" viewBox="[\d ]+"/);
      expect(svg, file).toContain(`<title>${title}</title>`);
      expect(svg, file).toMatch(/<path fill="#[0-9A-Fa-f]{6}" d="M[^"]{40,}"\/>/);
    }
    const note = readFileSync(join(dir, "ATTRIBUTION.txt"), "utf8");
    for (const word of ["google.svg", "github.svg", "youtube.svg", "openai.svg", "Simple Icons", "CC0", "Font Awesome", "CC BY 4.0"]) expect(note).toContain(word);
  });

  it("carries the map, its narrow-window picture and the sign-in image as real images", () => {
    const map = readFileSync(join(out, "maps", "connection-world.svg"), "utf8");
    expect(map).toContain(`viewBox="0 0 ${GRID_WIDTH} ${GRID_HEIGHT}"`);
    const webp = readFileSync(join(out, "maps", "connection-world-mobile.webp"));
    expect([webp.subarray(0, 4).toString("latin1"), webp.subarray(8, 12).toString("latin1")]).toEqual(["RIFF", "WEBP"]);
    const jpg = readFileSync(join(out, "media", "auth", "auth-hero.jpg"));
    expect([...jpg.subarray(0, 3)]).toEqual([0xff, 0xd8, 0xff]);
    expect(jpg.length).toBeGreaterThan(20_000);
  });

  it("credits every outside source in one notice file", () => {
    const notice = readFileSync(join(out, "third-party-notices.txt"), "utf8");
    for (const word of ["flag-icons", "MIT", "Panayiotis Lipiridis", "world-atlas", "Natural Earth", "Michael Bostock", "Simple Icons", "Font Awesome", "auth-hero.jpg"]) {
      expect(notice).toContain(word);
    }
  });

  it("adds no page: the documents of the export are the routes and the not-found document", () => {
    const pages: string[] = [];
    const walk = (dir: string) => {
      for (const name of readdirSync(dir)) {
        const full = join(dir, name);
        if (statSync(full).isDirectory()) walk(full);
        else if (name.endsWith(".html")) pages.push("/" + relative(out, full).split(sep).join("/"));
      }
    };
    walk(out);
    const expected = [
      ...Object.values(routes).map((r) => r + "index.html"),
      "/404.html",
      "/404/index.html",
      "/_not-found/index.html",
    ];
    expect(pages.filter((p) => p !== "/windows-speed-island.html").sort()).toEqual(expected.sort());
  });
});

// The node points of the home page, by region, in map units.
const regionPoints: [string, string, number, number][] = [
  ["hk", "344", 222.5, 38.105],
  ["tw", "158", 228, 37.239],
  ["jp", "392", 241.5, 27.713],
  ["sg", "702", 214, 54.56],
  ["us", "840", 55, 25.115],
  ["de", "276", 140.5, 15.588],
  ["gb", "826", 131, 12.99],
  ["au", "036", 238.5, 76.21],
  ["kr", "410", 233, 26.847],
  ["ca", "124", 48.5, 12.124],
  ["fr", "250", 134, 19.919],
  ["nl", "528", 137, 14.722],
  ["ru", "643", 216, 7.794],
  ["in", "356", 194.5, 39.837],
];

describe("connection map", () => {
  const topo = JSON.parse(readFileSync(join(web, "node_modules", "world-atlas", "countries-50m.json"), "utf8")) as Topology<{
    countries: GeometryCollection;
  }>;
  const countries = (feature(topo, topo.objects.countries) as unknown as { features: Feature[] }).features;
  const dots = [...readFileSync(join(out, "maps", "connection-world.svg"), "utf8").matchAll(/M([\d.]+) ([\d.]+)h0/g)].map((m) => [Number(m[1]), Number(m[2])]);

  /** The smallest distance, in map units up to 1, from the point to the country's shape; Infinity beyond. */
  function distanceToCountry(country: Feature, x: number, y: number): number {
    if (geoContains(country, fromGrid([x, y]))) return 0;
    for (let r = 0.05; r <= 1 + 1e-9; r += 0.05) {
      for (let k = 0; k < 32; k++) {
        const a = (k * Math.PI) / 16;
        if (geoContains(country, fromGrid([x + r * Math.cos(a), y + r * Math.sin(a)]))) return r;
      }
    }
    return Infinity;
  }

  it("holds the land dots of the whole world", () => {
    expect(dots.length).toBeGreaterThan(5000);
  });

  it.each(regionPoints)("places the %s point on its country, with a land dot beside it", (_code, id, x, y) => {
    const country = countries.find((f) => f.id === id)!;
    expect(country).toBeDefined();
    expect(distanceToCountry(country, x, y)).toBeLessThanOrEqual(1);
    const nearest = Math.min(...dots.map(([dx, dy]) => Math.hypot(dx - x, dy - y)));
    expect(nearest).toBeLessThanOrEqual(1);
  });

  it("would notice a point moved off its country", () => {
    // Hong Kong's point moved 8 units east lies in the sea off Taiwan.
    const hk = countries.find((f) => f.id === "344")!;
    expect(distanceToCountry(hk, 230.5, 38.105)).toBe(Infinity);
  });
});
