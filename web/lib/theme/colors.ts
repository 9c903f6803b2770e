// Colour arithmetic for the brand: contrast, the companion colour used on dark
// backgrounds, foregrounds that stay readable, and the CSS variables derived
// from the primary colour.

type Rgb = [number, number, number];

const sixHex = /^#?[0-9a-fA-F]{6}$/;

/** Channels of a "#RRGGBB" text (the "#" optional, either case); anything else counts as black. */
export function parseHex(colour: string): Rgb {
  if (!sixHex.test(colour)) return [0, 0, 0];
  const hex = colour.replace("#", "");
  return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)) as Rgb;
}

export function toHex([r, g, b]: Rgb): string {
  return "#" + [r, g, b].map((c) => Math.round(c).toString(16).padStart(2, "0")).join("");
}

function linear(channel: number): number {
  const c = channel / 255;
  return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

export function relativeLuminance(colour: string): number {
  const [r, g, b] = parseHex(colour);
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

export function contrastRatio(a: string, b: string): number {
  const la = relativeLuminance(a);
  const lb = relativeLuminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

/** The first tint of the colour toward white that reads at 4.5:1 against `against`. */
export function brandDarkCompanion(colour: string, against = "#171717"): string {
  const rgb = parseHex(colour);
  for (let k = 0; k <= 100; k++) {
    const candidate = toHex(rgb.map((ch) => Math.round(ch + ((255 - ch) * k) / 100)) as Rgb);
    if (contrastRatio(candidate, against) >= 4.5) return candidate;
  }
  return "#ffffff";
}

/** Black or white, whichever contrasts more with the colour (black on a tie). */
export function brandForeground(colour: string): string {
  return contrastRatio(colour, "#000000") >= contrastRatio(colour, "#ffffff") ? "#000000" : "#ffffff";
}

export function mixColors(a: string, b: string, weight: number): string {
  const w = Math.min(1, Math.max(0, weight));
  const ca = parseHex(a);
  const cb = parseHex(b);
  return toHex(ca.map((c, i) => Math.round(c * w + cb[i] * (1 - w))) as Rgb);
}

/** The colour with its hue and saturation kept and the given HSL lightness (0 to 1). */
export function withLightness(colour: string, lightness: number): string {
  const [r, g, b] = parseHex(colour).map((c) => c / 255);
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l0 = (max + min) / 2;
  const d = max - min;
  let h = 0;
  let s = 0;
  if (d !== 0) {
    s = d / (1 - Math.abs(2 * l0 - 1));
    if (max === r) h = ((g - b) / d) % 6;
    else if (max === g) h = (b - r) / d + 2;
    else h = (r - g) / d + 4;
    h *= 60;
    if (h < 0) h += 360;
  }
  const l = Math.min(1, Math.max(0, lightness));
  const c = (1 - Math.abs(2 * l - 1)) * s;
  const x = c * (1 - Math.abs(((h / 60) % 2) - 1));
  const m = l - c / 2;
  const [r1, g1, b1] =
    h < 60 ? [c, x, 0] : h < 120 ? [x, c, 0] : h < 180 ? [0, c, x] : h < 240 ? [0, x, c] : h < 300 ? [x, 0, c] : [c, 0, x];
  return toHex([(r1 + m) * 255, (g1 + m) * 255, (b1 + m) * 255]);
}

/** The check for colours from the deployment's configuration. */
export function configHexColor(value: unknown, fallback: string): string {
  if (typeof value !== "string") return fallback;
  let v = value.trim();
  if (!v) return fallback;
  if (!v.startsWith("#")) v = "#" + v;
  return /^#[0-9a-fA-F]{6}$/.test(v) ? v : fallback;
}

export function isStrictHex(value: string): boolean {
  return /^#[0-9a-fA-F]{6}$/.test(value.trim());
}

export type BrandVariables = Record<
  "--brand-configured" | "--brand-primary" | "--brand-primary-fill" | "--brand-primary-foreground",
  string
>;

export function brandVariables(primary: string): BrandVariables {
  const dark = brandDarkCompanion(primary);
  return {
    "--brand-configured": primary,
    "--brand-primary": `light-dark(${primary}, ${dark})`,
    "--brand-primary-fill": primary === "#000000" ? "light-dark(#000000, #ffffff)" : "var(--brand-primary)",
    "--brand-primary-foreground": `light-dark(${brandForeground(primary)}, ${brandForeground(dark)})`,
  };
}

/** The "on" colour of a switch and the colour of its thumb. */
export function switchColors(primary: string, dark: boolean): { on: string; thumb: string } {
  let on = primary;
  if (dark) {
    const [r, g, b] = parseHex(primary);
    on = r === g && g === b ? "#ffffff" : brandDarkCompanion(primary);
  }
  return { on, thumb: brandForeground(on) };
}

/** The hover overlay of the common pill button. */
export function buttonHoverColor(value: string | undefined | null): string {
  const v = (value ?? "").trim().replace(/^#/, "");
  return /^([0-9a-fA-F]{3}|[0-9a-fA-F]{4}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/.test(v) ? "#" + v : "#f2f2f2";
}
