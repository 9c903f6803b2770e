// The charts' curve: a monotone cubic through evenly spaced samples, drawn as
// a polyline of a few steps per segment so that it never leaves the plot.

/** The vertical position of a scaled value (0 at the bottom, 1 at the top) in a plot of this height. */
export function chartY(value: number, height: number): number {
  return 5 + (1 - value) * (height - 10);
}

/** The values scaled between the series' minimum and maximum; a flat series sits in the middle. */
export function scaleSeries(values: readonly number[]): number[] {
  const series = values.length === 1 ? [values[0], values[0]] : [...values];
  const min = Math.min(...series);
  const max = Math.max(...series);
  return series.map((v) => (max === min ? 0.5 : (v - min) / (max - min)));
}

const sign = (v: number) => (v > 0 ? 1 : v < 0 ? -1 : 0);

/** The tangent at each point (per index step) of the monotone cubic through the points. */
export function monotoneTangents(points: readonly number[]): number[] {
  const n = points.length;
  const slopes = points.slice(1).map((v, i) => v - points[i]);
  if (n < 2) return points.map(() => 0);
  if (n === 2) return [slopes[0], slopes[0]];
  const t = new Array<number>(n).fill(0);
  for (let i = 1; i < n - 1; i++) {
    const left = slopes[i - 1];
    const right = slopes[i];
    t[i] = (sign(left) + sign(right)) * Math.min(Math.abs(left), Math.abs(right), Math.abs(left + right) / 4);
  }
  t[0] = (3 * slopes[0] - t[1]) / 2;
  t[n - 1] = (3 * slopes[n - 2] - t[n - 2]) / 2;
  return t;
}

/** The sampled points of the curve in plot coordinates. */
export function chartPoints(values: readonly number[], width: number, height: number): [number, number][] {
  if (values.length === 0) return [];
  const v = scaleSeries(values);
  const t = monotoneTangents(v);
  const segments = v.length - 1;
  const steps = Math.min(16, Math.max(1, Math.round(128 / segments)));
  const dx = width / segments;
  const clamp = (y: number) => Math.min(1, Math.max(0, y));
  const out: [number, number][] = [[0, chartY(clamp(v[0]), height)]];
  for (let i = 0; i < segments; i++) {
    for (let s = 1; s <= steps; s++) {
      const u = s / steps;
      const h00 = 2 * u ** 3 - 3 * u ** 2 + 1;
      const h10 = u ** 3 - 2 * u ** 2 + u;
      const h01 = -2 * u ** 3 + 3 * u ** 2;
      const h11 = u ** 3 - u ** 2;
      const y = h00 * v[i] + h10 * t[i] + h01 * v[i + 1] + h11 * t[i + 1];
      out.push([(i + u) * dx, chartY(clamp(y), height)]);
    }
  }
  return out;
}

const fmt = (n: number) => String(Math.round(n * 100) / 100);

/** The curve as an SVG path. */
export function chartPath(values: readonly number[], width: number, height: number): string {
  return chartPoints(values, width, height)
    .map(([x, y], i) => (i === 0 ? "M" : "L") + fmt(x) + " " + fmt(y))
    .join(" ");
}

/** The curve closed along the bottom, for a filled area. */
export function chartArea(values: readonly number[], width: number, height: number): string {
  const line = chartPath(values, width, height);
  return line ? line + ` L${fmt(width)} ${fmt(height)} L0 ${fmt(height)} Z` : "";
}
