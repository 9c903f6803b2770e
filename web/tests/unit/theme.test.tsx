import { act, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { themeBootstrapScript } from "@/lib/theme/bootstrap";
import {
  brandDarkCompanion,
  brandForeground,
  brandVariables,
  buttonHoverColor,
  configHexColor,
  contrastRatio,
  mixColors,
  switchColors,
  withLightness,
} from "@/lib/theme/colors";
import { applyOverrides, defaultThemeSettings, parseDisplayOverrides, themeSettingsFrom, type MiddlewareThemeSource } from "@/lib/theme/theme-config";
import { ThemeConfigProvider, usePrimaryColor, useThemeConfig } from "@/lib/theme/theme-config-provider";
import { ThemeProvider, useTheme } from "@/lib/theme/theme-provider";
import { LocalKeys, WindowEvents } from "@/lib/stored-keys";

const source = (themeConfig: Record<string, unknown> | null, enablePlanConflictDialog = true): MiddlewareThemeSource => ({
  themeConfig,
  enablePlanConflictDialog,
  customizationCode: "",
});

describe("colour helpers", () => {
  it("derives the brand variables of black exactly", () => {
    expect(brandDarkCompanion("#000000")).toBe("#808080");
    expect(brandVariables("#000000")).toEqual({
      "--brand-configured": "#000000",
      "--brand-primary": "light-dark(#000000, #808080)",
      "--brand-primary-fill": "light-dark(#000000, #ffffff)",
      "--brand-primary-foreground": "light-dark(#ffffff, #000000)",
    });
  });

  it("fills with the brand colour itself for any other primary", () => {
    const vars = brandVariables("#2563eb");
    expect(vars["--brand-primary-fill"]).toBe("var(--brand-primary)");
    const dark = brandDarkCompanion("#2563eb");
    expect(contrastRatio(dark, "#171717")).toBeGreaterThanOrEqual(4.5);
    expect(vars["--brand-primary"]).toBe(`light-dark(#2563eb, ${dark})`);
  });

  it.each([
    ["#ffffff", "#000000"],
    ["#000000", "#ffffff"],
    ["#fde047", "#000000"],
    ["#1e3a8a", "#ffffff"],
    ["not a colour", "#ffffff"],
  ])("foreground of %s is %s", (colour, expected) => {
    expect(brandForeground(colour)).toBe(expected);
  });

  it("mixes, clamps the weight and keeps hue when changing lightness", () => {
    expect(mixColors("#ffffff", "#000000", 0.5)).toBe("#808080");
    expect(mixColors("#FF0000", "#0000ff", 2)).toBe("#ff0000");
    expect(withLightness("#ff0000", 0.25)).toBe("#800000");
    expect(withLightness("#808080", 1)).toBe("#ffffff");
  });

  it("gives switches white on grey brands in dark mode", () => {
    expect(switchColors("#000000", true)).toEqual({ on: "#ffffff", thumb: "#000000" });
    expect(switchColors("#000000", false)).toEqual({ on: "#000000", thumb: "#ffffff" });
    expect(switchColors("#2563eb", true).on).toBe(brandDarkCompanion("#2563eb"));
  });

  it.each([
    ["abc", "#abc"],
    ["#A1B2C3D4", "#A1B2C3D4"],
    [" #e5e5e5 ", "#e5e5e5"],
    ["#12345", "#f2f2f2"],
    ["", "#f2f2f2"],
    [undefined, "#f2f2f2"],
  ])("button hover %j gives %s", (value, expected) => {
    expect(buttonHoverColor(value)).toBe(expected);
  });

  it.each([
    ["2563eb", "#2563eb"],
    [" #ABCDEF ", "#ABCDEF"],
    ["#fff", "#000000"],
    ["", "#000000"],
    [12, "#000000"],
  ])("configured colour %j gives %s", (value, expected) => {
    expect(configHexColor(value, "#000000")).toBe(expected);
  });
});

describe("theme settings from the deployment", () => {
  it("keeps the defaults without a theme object, plan conflict dialog included", () => {
    expect(themeSettingsFrom(source(null, false))).toBe(defaultThemeSettings);
  });

  it.each([
    ["85", 85],
    [85.5, 85.5],
    [100, 100],
    [1, 1],
    [0, 90],
    [101, 90],
    ["abc", 90],
    [undefined, 90],
  ])("threshold %j gives %s", (value, expected) => {
    expect(themeSettingsFrom(source({ traffic_reset_banner_threshold_percent: value })).trafficResetBannerThresholdPercent).toBe(expected);
  });

  it("switches booleans off only with the value false", () => {
    expect(themeSettingsFrom(source({ show_usage_details: false })).showUsageDetails).toBe(false);
    expect(themeSettingsFrom(source({ show_usage_details: "false" })).showUsageDetails).toBe(true);
    expect(themeSettingsFrom(source({ show_server_rate: null })).showServerRate).toBe(true);
  });

  it("reads brand and sign-in visual keys by their rules", () => {
    const s = themeSettingsFrom(
      source(
        {
          brand_name: "",
          brand_logo: "/brand.png",
          brand_logo_layout: "square",
          mobile_menu_mode: "top",
          primary_color: "2563eb",
          recommended_plan_tag_color: "#abc",
          auth: { grid_square_size: 0, grid_gap: "6", flicker_chance: 0, max_opacity: null, interactive_grid_rows: 9 },
        },
        false,
      ),
    );
    expect(s.brand.name).toBe("Tarnix网络加速");
    expect(s.brand.logoPath).toBe("/brand.png");
    expect(s.brand.logoLayout).toBe("icon-name");
    expect(s.brand.authVisual).toBe("image");
    expect(s.brand.authFlickeringGrid).toMatchObject({ squareSize: 4, gridGap: "6", flickerChance: 0, maxOpacity: 0.28 });
    expect(s.brand.authInteractiveGrid.rows).toBe(9);
    expect(s.mobileMenuMode).toBe("top");
    expect(s.primaryColor).toBe("#2563eb");
    expect(s.recommendedPlanTagColor).toBe("#16a34a");
    expect(s.enablePlanConflictDialog).toBe(false);
  });

  it("lets an override only switch usage details off, and only once loaded", () => {
    const off = themeSettingsFrom(source({ show_usage_details: false }));
    expect(applyOverrides(off, { showUsageDetails: true }, true).showUsageDetails).toBe(false);
    expect(applyOverrides(defaultThemeSettings, { showUsageDetails: false }, true).showUsageDetails).toBe(false);
    expect(applyOverrides(defaultThemeSettings, {}, false).showUsageDetails).toBe(false);
    expect(applyOverrides(defaultThemeSettings, { primaryColor: "red", menuMode: null }, true)).toMatchObject({
      primaryColor: "red",
      mobileMenuMode: "bottom",
    });
  });

  it.each([
    ['{"menuMode":"top"}', { menuMode: "top" }],
    ["not json", {}],
    ["[1,2]", {}],
    ["null", {}],
    [null, {}],
  ])("overrides %j read as %j", (stored, expected) => {
    expect(parseDisplayOverrides(stored)).toEqual(expected);
  });
});

describe("ThemeConfigProvider", () => {
  function Probe() {
    const config = useThemeConfig();
    return (
      <span data-testid="cfg" data-loaded={String(config.isLoaded)} data-usage={String(config.showUsageDetails)}>
        {config.brand.name} {config.primaryColor}
      </span>
    );
  }

  it("shows usage details only after the configuration was tried", async () => {
    let finish!: (s: MiddlewareThemeSource) => void;
    const load = () => new Promise<MiddlewareThemeSource>((r) => (finish = r));
    render(
      <ThemeConfigProvider load={load}>
        <Probe />
      </ThemeConfigProvider>,
    );
    expect(screen.getByTestId("cfg").dataset.usage).toBe("false");
    await act(async () => finish(source({ brand_name: "Acme", primary_color: "#112233" })));
    const el = screen.getByTestId("cfg");
    expect(el.dataset.loaded).toBe("true");
    expect(el.dataset.usage).toBe("true");
    expect(el.textContent).toBe("Acme #112233");
  });

  it("keeps the defaults and still finishes loading when the configuration fails", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    render(
      <ThemeConfigProvider load={() => Promise.reject(new Error("offline"))}>
        <Probe />
      </ThemeConfigProvider>,
    );
    await waitFor(() => expect(screen.getByTestId("cfg").dataset.loaded).toBe("true"));
    expect(screen.getByTestId("cfg").textContent).toBe("Tarnix网络加速 #000000");
    expect(warn).toHaveBeenCalledWith("[ThemeConfig] Failed to load remote config, using defaults:", expect.any(Error));
  });

  it("follows override events and refuses loose colours from setPrimaryColor", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    let setter!: (c: string) => void;
    function Setter() {
      setter = usePrimaryColor().setPrimaryColor;
      return null;
    }
    render(
      <ThemeConfigProvider load={async () => null}>
        <Probe />
        <Setter />
      </ThemeConfigProvider>,
    );
    await waitFor(() => expect(screen.getByTestId("cfg").dataset.loaded).toBe("true"));
    act(() => setter("2563eb"));
    expect(warn).toHaveBeenCalledWith('[ThemeConfig] Ignored invalid HEX color "2563eb". Expected #RRGGBB.');
    act(() => setter("#2563EB"));
    expect(screen.getByTestId("cfg").textContent).toBe("Tarnix网络加速 #2563EB");
    act(() => {
      window.dispatchEvent(new CustomEvent(WindowEvents.displayOverridesChange, { detail: { primaryColor: "#445566" } }));
    });
    expect(screen.getByTestId("cfg").textContent).toBe("Tarnix网络加速 #445566");
  });

  it("fails outside the provider, while the colour hook falls back", () => {
    const quiet = vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(() => render(<Probe />)).toThrow("useThemeConfig must be used within ThemeConfigProvider");
    quiet.mockRestore();
    function Colour() {
      return <i data-testid="c">{usePrimaryColor().primaryColor}</i>;
    }
    render(<Colour />);
    expect(screen.getByTestId("c").textContent).toBe("#000000");
  });
});

function darkSystem(dark: boolean) {
  vi.stubGlobal("matchMedia", (query: string) => ({
    matches: dark && query === "(prefers-color-scheme: dark)",
    media: query,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
  }));
}

describe("theme bootstrap script", () => {
  it.each([
    [null, false, "light"],
    ["dark", false, "dark"],
    ["system", true, "dark"],
    ["system", false, "light"],
    ["light", true, "light"],
  ])("stored %j with a dark system %s paints %s", (stored, dark, expected) => {
    if (stored) localStorage.setItem(LocalKeys.theme, stored);
    darkSystem(dark);
    document.documentElement.classList.add("light", "dark");
    new Function(themeBootstrapScript)();
    expect(document.documentElement.className).toBe(expected);
    expect(document.documentElement.style.colorScheme).toBe(expected);
  });
});

describe("ThemeProvider", () => {
  function Probe() {
    const { theme, resolvedTheme, setTheme } = useTheme();
    return (
      <button data-testid="t" onClick={() => setTheme("dark")}>
        {theme}/{resolvedTheme}
      </button>
    );
  }

  it("applies and stores a choice, and goes back to light when another window removes it", () => {
    darkSystem(false);
    render(
      <ThemeProvider>
        <Probe />
      </ThemeProvider>,
    );
    expect(screen.getByTestId("t").textContent).toBe("light/light");
    act(() => screen.getByTestId("t").click());
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(localStorage.getItem(LocalKeys.theme)).toBe("dark");
    act(() => {
      localStorage.removeItem(LocalKeys.theme);
      window.dispatchEvent(new StorageEvent("storage", { key: LocalKeys.theme, newValue: null }));
    });
    expect(screen.getByTestId("t").textContent).toBe("light/light");
    expect(localStorage.getItem(LocalKeys.theme)).toBe("light");
    expect(document.documentElement.classList.contains("light")).toBe(true);
  });

  it("resolves system through the media query", () => {
    darkSystem(true);
    localStorage.setItem(LocalKeys.theme, "system");
    render(
      <ThemeProvider>
        <Probe />
      </ThemeProvider>,
    );
    expect(screen.getByTestId("t").textContent).toBe("system/dark");
  });
});
