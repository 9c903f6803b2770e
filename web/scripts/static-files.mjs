// Writes the static files the export carries besides the pages: the flags, the
// service marks of the network diagnosis, the connection map, the default
// sign-in image and one notice that credits every outside source. Everything
// is made here from pinned npm packages, so nothing is drawn by hand and
// nothing is fetched while building. A file whose content has not changed is
// left alone, so a rebuild does not look like a change to the build system.
import { createRequire } from "node:module";
import { mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { geoPath } from "d3-geo";
import sharp from "sharp";
import { siGithub, siGoogle, siYoutube } from "simple-icons";
import { feature } from "topojson-client";
import { GRID_HEIGHT, GRID_WIDTH, ROW_HEIGHT, gridProjection } from "./world-grid.mjs";

const require = createRequire(import.meta.url);
const web = join(dirname(fileURLToPath(import.meta.url)), "..");
const publicDir = join(web, "public");
// Some packages do not export their package.json, so it is read from the folder.
const pkg = (name) => join(web, "node_modules", name);
const version = (name) => JSON.parse(readFileSync(join(pkg(name), "package.json"), "utf8")).version;

function writeIfChanged(path, content) {
  const data = typeof content === "string" ? Buffer.from(content, "utf8") : content;
  if (existsSync(path) && readFileSync(path).equals(data)) return;
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, data);
}

/** Makes `dir` hold exactly `files` (name -> content). */
function syncFolder(dir, files) {
  mkdirSync(dir, { recursive: true });
  for (const name of readdirSync(dir)) if (!files.has(name)) rmSync(join(dir, name), { recursive: true, force: true });
  for (const [name, content] of files) writeIfChanged(join(dir, name), content);
}

// Flags: the package's folder is "flags", the export's "flag".
function flags() {
  const source = join(pkg("flag-icons"), "flags");
  for (const shape of ["1x1", "4x3"]) {
    const files = new Map(
      readdirSync(join(source, shape))
        .filter((n) => n.endsWith(".svg"))
        .map((n) => [n, readFileSync(join(source, shape, n))]),
    );
    syncFolder(join(publicDir, "flag", shape), files);
  }
}

const marksNote = `Service marks of the network diagnosis

google.svg, github.svg, youtube.svg: from Simple Icons (https://simpleicons.org),
simple-icons ${version("simple-icons")}, released under CC0 1.0.
openai.svg: from Font Awesome Free (https://fontawesome.com),
@fortawesome/free-brands-svg-icons ${version("@fortawesome/free-brands-svg-icons")},
icon licensed under CC BY 4.0 (https://creativecommons.org/licenses/by/4.0/).

The marks are trademarks of their owners (Google LLC, GitHub, Inc., OpenAI).
They are shown only to name the service whose reachability is reported; their
use implies no endorsement.
`;

function brands() {
  const simple = (icon) =>
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" role="img"><title>${icon.title}</title><path fill="#${icon.hex}" d="${icon.path}"/></svg>\n`;
  const { faOpenai } = require("@fortawesome/free-brands-svg-icons/faOpenai");
  const [w, h, , , d] = faOpenai.icon;
  const openai = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${w} ${h}" role="img"><title>OpenAI</title><path fill="#000000" d="${d}"/></svg>\n`;
  syncFolder(
    join(publicDir, "brands"),
    new Map([
      ["google.svg", simple(siGoogle)],
      ["github.svg", simple(siGithub)],
      ["youtube.svg", simple(siYoutube)],
      ["openai.svg", openai],
      ["ATTRIBUTION.txt", marksNote],
    ]),
  );
}

/** The rings of the land shapes on the grid, as lists of points. */
function landRings() {
  const topo = require("world-atlas/land-50m.json");
  const land = feature(topo, topo.objects.land);
  const rings = [];
  let ring = null;
  geoPath(gridProjection(), {
    moveTo(x, y) {
      ring = [[x, y]];
      rings.push(ring);
    },
    lineTo(x, y) {
      ring.push([x, y]);
    },
    closePath() {},
    arc() {},
  })(land);
  return rings;
}

/** Spans [from, to] of a horizontal line at height y that lie on land (even-odd rule). */
function landSpans(rings, y) {
  const xs = [];
  for (const r of rings) {
    for (let i = 0; i < r.length; i++) {
      const [x1, y1] = r[i];
      const [x2, y2] = r[(i + 1) % r.length];
      if (y1 <= y !== y2 <= y) xs.push(x1 + ((y - y1) * (x2 - x1)) / (y2 - y1));
    }
  }
  xs.sort((a, b) => a - b);
  const spans = [];
  for (let i = 0; i + 1 < xs.length; i += 2) spans.push([xs[i], xs[i + 1]]);
  return spans;
}

/**
 * The lattice points whose cell touches land: each row is read along three
 * lines through its cell, so that small islands and narrow coasts keep a dot.
 */
export function landDots(rings = landRings()) {
  const dots = [];
  for (let row = 0; row * ROW_HEIGHT <= GRID_HEIGHT; row++) {
    const y = row * ROW_HEIGHT;
    const spans = [-0.3, 0, 0.3].flatMap((dy) => landSpans(rings, y + dy));
    const shift = row % 2 ? 0.5 : 0;
    for (let x = shift; x <= GRID_WIDTH; x += 1) {
      if (spans.some(([a, b]) => b >= x - 0.45 && a <= x + 0.45)) dots.push([x, y]);
    }
  }
  return dots;
}

const round = (v) => Math.round(v * 1000) / 1000;

function mapSvg(dots) {
  const d = dots.map(([x, y]) => `M${round(x)} ${round(y)}h0`).join("");
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${GRID_WIDTH} ${GRID_HEIGHT}" width="${GRID_WIDTH * 4}" height="${GRID_HEIGHT * 4}">` +
    `<path fill="none" stroke="#a3a3a3" stroke-opacity="0.55" stroke-width="0.56" stroke-linecap="round" d="${d}"/></svg>\n`
  );
}

// The default sign-in image: a quiet scene of light and orbits on deep blue,
// drawn here as vector art and turned into a photograph-sized JPEG.
function heroSvg(width, height) {
  const orbit = (rx, ry, rot, op) =>
    `<ellipse cx="${width * 0.58}" cy="${height * 0.46}" rx="${rx}" ry="${ry}" transform="rotate(${rot} ${width * 0.58} ${height * 0.46})" fill="none" stroke="#e0f2fe" stroke-opacity="${op}" stroke-width="2"/>`;
  const stars = [];
  let seed = 7;
  const rand = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
  for (let i = 0; i < 90; i++) {
    stars.push(`<circle cx="${(rand() * width).toFixed(1)}" cy="${(rand() * height).toFixed(1)}" r="${(0.8 + rand() * 1.8).toFixed(2)}" fill="#fff" fill-opacity="${(0.15 + rand() * 0.5).toFixed(2)}"/>`);
  }
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">
<defs>
<linearGradient id="sky" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#050816"/><stop offset="0.55" stop-color="#0b1d4d"/><stop offset="1" stop-color="#0e4f6e"/></linearGradient>
<radialGradient id="glow" cx="0.5" cy="0.5" r="0.5"><stop offset="0" stop-color="#38bdf8" stop-opacity="0.85"/><stop offset="1" stop-color="#38bdf8" stop-opacity="0"/></radialGradient>
<radialGradient id="warm" cx="0.5" cy="0.5" r="0.5"><stop offset="0" stop-color="#a78bfa" stop-opacity="0.7"/><stop offset="1" stop-color="#a78bfa" stop-opacity="0"/></radialGradient>
<radialGradient id="planet" cx="0.35" cy="0.3" r="0.75"><stop offset="0" stop-color="#bae6fd"/><stop offset="0.45" stop-color="#0284c7"/><stop offset="1" stop-color="#082f49"/></radialGradient>
<filter id="soft" x="-50%" y="-50%" width="200%" height="200%"><feGaussianBlur stdDeviation="40"/></filter>
</defs>
<rect width="${width}" height="${height}" fill="url(#sky)"/>
<circle cx="${width * 0.2}" cy="${height * 0.8}" r="${width * 0.32}" fill="url(#warm)" filter="url(#soft)"/>
<circle cx="${width * 0.62}" cy="${height * 0.42}" r="${width * 0.36}" fill="url(#glow)" filter="url(#soft)"/>
${stars.join("")}
${orbit(width * 0.42, height * 0.13, -18, 0.35)}${orbit(width * 0.34, height * 0.2, -18, 0.22)}${orbit(width * 0.5, height * 0.3, 12, 0.12)}
<circle cx="${width * 0.58}" cy="${height * 0.46}" r="${height * 0.17}" fill="url(#planet)"/>
<circle cx="${width * 0.58 + width * 0.4}" cy="${height * 0.46 - height * 0.13}" r="9" fill="#f0f9ff"/>
<circle cx="${width * 0.58 - width * 0.31}" cy="${height * 0.46 + height * 0.16}" r="6" fill="#c4b5fd"/>
</svg>`;
}

const noticeFile = () => {
  const flagLicence = readFileSync(join(pkg("flag-icons"), "LICENSE"), "utf8").trim();
  const atlasLicence = readFileSync(join(pkg("world-atlas"), "LICENSE"), "utf8").trim();
  return `Outside sources of the files shipped with this application

flag/1x1/ and flag/4x3/: flag-icons ${version("flag-icons")} (https://github.com/lipis/flag-icons)

${flagLicence}

maps/connection-world.svg and maps/connection-world-mobile.webp: drawn at build
time from world-atlas ${version("world-atlas")} (land shapes of Natural Earth,
https://www.naturalearthdata.com, in the public domain), projected with d3-geo.
world-atlas is distributed under this licence:

${atlasLicence}

brands/: see brands/ATTRIBUTION.txt.

${marksNote}
media/auth/auth-hero.jpg: made for this application at build time; no outside source.

cap/cap_wasm_bg.wasm: the captcha solver of @cap.js/wasm ${version("@cap.js/wasm")}
(https://github.com/tiagozip/cap), released under the ${JSON.parse(readFileSync(join(pkg("@cap.js/wasm"), "package.json"), "utf8")).license} licence; the captcha
widget of @cap.js/widget ${version("@cap.js/widget")} is bundled into the pages under the same project's licence.
`;
};

async function main() {
  flags();
  brands();
  const dots = landDots();
  const svg = mapSvg(dots);
  writeIfChanged(join(publicDir, "maps", "connection-world.svg"), svg);
  const webp = await sharp(Buffer.from(svg), { density: 72 }).resize(GRID_WIDTH * 4, GRID_HEIGHT * 4).webp({ quality: 82 }).toBuffer();
  writeIfChanged(join(publicDir, "maps", "connection-world-mobile.webp"), webp);
  const hero = await sharp(Buffer.from(heroSvg(1600, 1200))).jpeg({ quality: 86, mozjpeg: true }).toBuffer();
  writeIfChanged(join(publicDir, "media", "auth", "auth-hero.jpg"), hero);
  // The captcha widget would fetch its solver from a CDN; the pages point it at this copy.
  syncFolder(join(publicDir, "cap"), new Map([["cap_wasm_bg.wasm", readFileSync(join(pkg("@cap.js/wasm"), "browser", "cap_wasm_bg.wasm"))]]));
  writeIfChanged(join(publicDir, "third-party-notices.txt"), noticeFile());
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  await main();
}
