import type { GeoProjection } from "d3-geo";

export declare const GRID_WIDTH: number;
export declare const GRID_HEIGHT: number;
export declare const lonScale: number;
export declare const westLon: number;
export declare const latScale: number;
export declare const northLat: number;
export declare const ROW_HEIGHT: number;
export declare function toGrid(point: readonly [number, number]): [number, number];
export declare function fromGrid(point: readonly [number, number]): [number, number];
export declare function gridProjection(): GeoProjection;
