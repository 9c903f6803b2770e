// The connection map's grid: 265 x 100 units, roughly equirectangular, with
// the longitudes and latitudes chosen so that the map shows the inhabited
// world from Alaska to New Zealand. The node points of the home page are given
// in these units, so the map drawing and those points must share this one
// mapping.
import { geoProjection } from "d3-geo";

export const GRID_WIDTH = 265;
export const GRID_HEIGHT = 100;

// x = lonScale * (lon - westLon), y = latScale * (northLat - lat)
export const lonScale = 0.78985;
export const westLon = -167.45;
export const latScale = 0.79439;
export const northLat = 70.48;

/** Dots stand on a hexagonal lattice: one unit apart in a row, rows sqrt(3)/2 apart, odd rows moved half a unit. */
export const ROW_HEIGHT = Math.sqrt(3) / 2;

export function toGrid([lon, lat]) {
  return [lonScale * (lon - westLon), latScale * (northLat - lat)];
}

export function fromGrid([x, y]) {
  return [x / lonScale + westLon, northLat - y / latScale];
}

/** The same mapping as a d3 projection, so shapes are cut at the antimeridian and resampled. */
export function gridProjection() {
  const ratio = latScale / lonScale;
  return geoProjection((lambda, phi) => [lambda, phi * ratio])
    .scale((lonScale * 180) / Math.PI)
    .translate([-lonScale * westLon, latScale * northLat])
    .clipExtent([
      [0, 0],
      [GRID_WIDTH, GRID_HEIGHT],
    ]);
}
