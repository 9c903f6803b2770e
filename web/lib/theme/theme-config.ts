import { configHexColor } from "./colors";

// The deployment's look: built-in defaults, then the `theme` object of the
// middleware configuration, then display overrides from local storage.

export type LogoLayout = "icon-name" | "wide";
export type AuthVisualKind = "image" | "flickering-grid" | "interactive-grid";

export interface Brand {
  name: string;
  logoPath: string;
  logoLayout: LogoLayout;
  authVisual: AuthVisualKind;
  authHeroImage: string;
  authFlickeringGrid: { color: string; squareSize: number; gridGap: number; flickerChance: number; maxOpacity: number };
  authInteractiveGrid: { squareSize: number; columns: number; rows: number };
}

export interface ThemeSettings {
  brand: Brand;
  buttonHoverHex: string;
  mobileMenuMode: "bottom" | "top";
  showHomeTrafficChart: boolean;
  showUsageDetails: boolean;
  showServerRate: boolean;
  trafficResetBannerThresholdPercent: number;
  enablePlanConflictDialog: boolean;
  primaryColor: string;
  recommendedPlanBackgroundColor: string;
  recommendedPlanTagColor: string;
}

export interface ThemeConfig extends ThemeSettings {
  setPrimaryColor: (colour: string) => void;
  isLoaded: boolean;
}

/** What the theme reads of the middleware configuration once it is initialised. */
export interface MiddlewareThemeSource {
  themeConfig: Record<string, unknown> | null;
  enablePlanConflictDialog: boolean;
  customizationCode: string;
}

// Build settings. Next.js inlines only literal `process.env.NEXT_PUBLIC_*`
// reads, so each one is spelled out.
const build = {
  authVisual: process.env.NEXT_PUBLIC_AUTH_VISUAL,
  authHeroImage: process.env.NEXT_PUBLIC_AUTH_HERO_IMAGE,
  gridColor: process.env.NEXT_PUBLIC_AUTH_GRID_COLOR,
  gridSquareSize: process.env.NEXT_PUBLIC_AUTH_GRID_SQUARE_SIZE,
  gridGap: process.env.NEXT_PUBLIC_AUTH_GRID_GAP,
  flickerChance: process.env.NEXT_PUBLIC_AUTH_FLICKER_CHANCE,
  maxOpacity: process.env.NEXT_PUBLIC_AUTH_MAX_OPACITY,
  interactiveSize: process.env.NEXT_PUBLIC_AUTH_INTERACTIVE_GRID_SIZE,
  interactiveColumns: process.env.NEXT_PUBLIC_AUTH_INTERACTIVE_GRID_COLUMNS,
  interactiveRows: process.env.NEXT_PUBLIC_AUTH_INTERACTIVE_GRID_ROWS,
  primaryColor: process.env.NEXT_PUBLIC_PRIMARY_COLOR,
  buttonHoverHex: process.env.NEXT_PUBLIC_BUTTON_HOVER_HEX,
};

function buildText(value: string | undefined, fallback: string): string {
  return value && value.trim() ? value.trim() : fallback;
}

function buildNumber(value: string | undefined, fallback: number): number {
  if (!value || !value.trim()) return fallback;
  const n = Number(value);
  return Number.isFinite(n) ? n : fallback;
}

function authVisualOf(value: unknown): AuthVisualKind {
  return value === "flickering-grid" || value === "interactive-grid" ? value : "image";
}

export const defaultThemeSettings: ThemeSettings = {
  brand: {
    name: "Tarnix网络加速",
    logoPath: "/logo.png",
    logoLayout: "icon-name",
    authVisual: authVisualOf(build.authVisual),
    authHeroImage: buildText(build.authHeroImage, "/media/auth/auth-hero.jpg"),
    authFlickeringGrid: {
      color: buildText(build.gridColor, "rgb(125, 211, 252)"),
      squareSize: buildNumber(build.gridSquareSize, 4),
      gridGap: buildNumber(build.gridGap, 8),
      flickerChance: buildNumber(build.flickerChance, 0.18),
      maxOpacity: buildNumber(build.maxOpacity, 0.28),
    },
    authInteractiveGrid: {
      squareSize: buildNumber(build.interactiveSize, 44),
      columns: buildNumber(build.interactiveColumns, 18),
      rows: buildNumber(build.interactiveRows, 18),
    },
  },
  buttonHoverHex: buildText(build.buttonHoverHex, ""),
  mobileMenuMode: "bottom",
  showHomeTrafficChart: true,
  showUsageDetails: true,
  showServerRate: true,
  trafficResetBannerThresholdPercent: 90,
  enablePlanConflictDialog: true,
  primaryColor: configHexColor(build.primaryColor, "#000000"),
  recommendedPlanBackgroundColor: "#B8F3E5",
  recommendedPlanTagColor: "#16a34a",
};

function nonEmptyText(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

/** Used unless missing, 0 or empty; a text is passed on as it is. */
function unlessZeroOrEmpty<T>(value: unknown, fallback: T): T {
  return value === undefined || value === null || value === 0 || value === "" ? fallback : (value as T);
}

/** Used unless missing or null (0 allowed); a text is passed on as it is. */
function unlessMissing<T>(value: unknown, fallback: T): T {
  return value === undefined || value === null ? fallback : (value as T);
}

function thresholdPercent(value: unknown): number {
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  return Number.isFinite(n) && n >= 1 && n <= 100 ? n : 90;
}

function authSection(theme: Record<string, unknown>): Record<string, unknown> {
  const auth = theme.auth;
  return auth && typeof auth === "object" && !Array.isArray(auth) ? (auth as Record<string, unknown>) : {};
}

/** The settings a deployment's `theme` object gives, over the defaults. */
export function themeSettingsFrom(source: MiddlewareThemeSource | null, base: ThemeSettings = defaultThemeSettings): ThemeSettings {
  const theme = source?.themeConfig;
  if (!theme) return base;
  const auth = authSection(theme);
  const grid = base.brand.authFlickeringGrid;
  const interactive = base.brand.authInteractiveGrid;
  return {
    brand: {
      name: nonEmptyText(theme.brand_name) ?? base.brand.name,
      logoPath: nonEmptyText(theme.brand_logo) ?? base.brand.logoPath,
      logoLayout: theme.brand_logo_layout === "wide" || theme.brand_logo_layout === "icon-name" ? theme.brand_logo_layout : base.brand.logoLayout,
      authVisual: authVisualOf(auth.visual),
      authHeroImage: nonEmptyText(auth.hero_image) ?? base.brand.authHeroImage,
      authFlickeringGrid: {
        color: nonEmptyText(auth.grid_color) ?? grid.color,
        squareSize: unlessZeroOrEmpty(auth.grid_square_size, grid.squareSize),
        gridGap: unlessZeroOrEmpty(auth.grid_gap, grid.gridGap),
        flickerChance: unlessMissing(auth.flicker_chance, grid.flickerChance),
        maxOpacity: unlessMissing(auth.max_opacity, grid.maxOpacity),
      },
      authInteractiveGrid: {
        squareSize: unlessZeroOrEmpty(auth.interactive_grid_size, interactive.squareSize),
        columns: unlessZeroOrEmpty(auth.interactive_grid_columns, interactive.columns),
        rows: unlessZeroOrEmpty(auth.interactive_grid_rows, interactive.rows),
      },
    },
    buttonHoverHex: present(theme.button_hover_hex) ? String(theme.button_hover_hex) : base.buttonHoverHex,
    mobileMenuMode: theme.mobile_menu_mode === "top" ? "top" : "bottom",
    showHomeTrafficChart: theme.show_home_traffic_chart !== false,
    showUsageDetails: theme.show_usage_details !== false,
    showServerRate: theme.show_server_rate !== false,
    trafficResetBannerThresholdPercent: thresholdPercent(theme.traffic_reset_banner_threshold_percent),
    enablePlanConflictDialog: source.enablePlanConflictDialog,
    primaryColor: configHexColor(theme.primary_color, "#000000"),
    recommendedPlanBackgroundColor: configHexColor(theme.recommended_plan_background_color, "#B8F3E5"),
    recommendedPlanTagColor: configHexColor(theme.recommended_plan_tag_color, "#16a34a"),
  };
}

/** Display overrides kept in local storage (no page of this build writes them). */
export interface DisplayOverrides {
  menuMode?: unknown;
  showHomeTrafficChart?: unknown;
  showUsageDetails?: unknown;
  enablePlanConflictDialog?: unknown;
  primaryColor?: unknown;
  recommendedPlanBackgroundColor?: unknown;
  recommendedPlanTagColor?: unknown;
  customizationCode?: unknown;
}

export function parseDisplayOverrides(value: unknown): DisplayOverrides {
  let v = value;
  if (typeof v === "string") {
    try {
      v = JSON.parse(v);
    } catch {
      return {};
    }
  }
  return v && typeof v === "object" && !Array.isArray(v) ? (v as DisplayOverrides) : {};
}

function present(value: unknown): boolean {
  return value !== undefined && value !== null;
}

/** Overrides apply over the other sources as given, without checks. */
export function applyOverrides(settings: ThemeSettings, overrides: DisplayOverrides, isLoaded: boolean): ThemeSettings {
  const s = { ...settings };
  if (present(overrides.menuMode)) s.mobileMenuMode = overrides.menuMode as ThemeSettings["mobileMenuMode"];
  if (present(overrides.showHomeTrafficChart)) s.showHomeTrafficChart = overrides.showHomeTrafficChart as boolean;
  if (present(overrides.enablePlanConflictDialog)) s.enablePlanConflictDialog = overrides.enablePlanConflictDialog as boolean;
  if (present(overrides.primaryColor)) s.primaryColor = overrides.primaryColor as string;
  if (present(overrides.recommendedPlanBackgroundColor))
    s.recommendedPlanBackgroundColor = overrides.recommendedPlanBackgroundColor as string;
  if (present(overrides.recommendedPlanTagColor)) s.recommendedPlanTagColor = overrides.recommendedPlanTagColor as string;
  // The usage pages stay hidden until the configuration has been tried, and
  // an override can only switch them off.
  s.showUsageDetails = isLoaded && settings.showUsageDetails && overrides.showUsageDetails !== false;
  return s;
}
