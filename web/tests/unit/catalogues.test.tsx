import { act, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ApiProxyTexts } from "@/lib/i18n/api-proxy-texts";
import { AppTexts } from "@/lib/i18n/app-texts";
import { ConnectionTexts } from "@/lib/i18n/connection-texts";
import { EntranceTexts } from "@/lib/i18n/entrance-texts";
import { LocaleProvider, useI18n } from "@/lib/i18n/locale-provider";
import { fillText, normalizeLocale, supportedLocales, type Locale } from "@/lib/i18n/locales";
import { LocalKeys } from "@/lib/stored-keys";

type Tree = { [key: string]: string | readonly string[] | Tree };

/** Every leaf as [dotted path, value]. */
function leaves(tree: Tree, prefix = ""): [string, string | readonly string[]][] {
  return Object.entries(tree).flatMap(([k, v]) =>
    typeof v === "string" || Array.isArray(v) ? [[prefix + k, v as string | readonly string[]]] : leaves(v as Tree, prefix + k + "."),
  );
}

// Every catalogue of the UI, found rather than listed, so that one added later
// is held to the same rules: any exported table whose "en-US" entry is a text
// tree, in a module under lib/i18n/ or in a file named *-texts.ts.
const textModules = import.meta.glob<Record<string, unknown>>(["/lib/i18n/**/*.{ts,tsx}", "/{lib,components}/**/*-texts.ts"], { eager: true });
const catalogues: Record<string, Record<Locale, Tree>> = {};
for (const [path, exports] of Object.entries(textModules)) {
  for (const [name, value] of Object.entries(exports)) {
    const english = value && typeof value === "object" ? (value as Record<string, unknown>)["en-US"] : undefined;
    if (english && typeof english === "object") catalogues[`${name} (${path})`] = value as Record<Locale, Tree>;
  }
}

it("finds every catalogue, each with exactly the six locales", () => {
  const found = Object.values(catalogues);
  for (const known of [AppTexts, ConnectionTexts, ApiProxyTexts, EntranceTexts]) expect(found).toContain(known);
  for (const [name, catalogue] of Object.entries(catalogues)) expect(Object.keys(catalogue).sort(), name).toEqual([...supportedLocales].sort());
});

const placeholders = (text: string) => (text.match(/\{[a-zA-Z]+\}/g) ?? []).sort();

// Names and marks that read the same in every language.
const sameInEveryLocale = new Set([
  "TUN",
  "DNS",
  "iOS",
  "Android",
  "Windows",
  "macOS",
  "#000000",
  "English",
  "简体中文",
  "繁體中文",
  "日本語",
  "한국어",
  "Русский",
]);

describe.each(Object.entries(catalogues))("%s", (_name, catalogue) => {
  const english = new Map(leaves(catalogue["en-US"]));

  it.each(supportedLocales)("%s has exactly the English keys, leaf kinds and placeholders", (locale) => {
    const own = new Map(leaves(catalogue[locale]));
    expect([...own.keys()].sort()).toEqual([...english.keys()].sort());
    for (const [key, value] of own) {
      const en = english.get(key)!;
      expect(Array.isArray(value), key).toBe(Array.isArray(en));
      const texts = Array.isArray(value) ? value : [value as string];
      const enTexts = Array.isArray(en) ? en : [en as string];
      expect(texts.length, key).toBe(enTexts.length);
      texts.forEach((t, i) => {
        expect(t.trim(), key).not.toBe("");
        expect(placeholders(t), key).toEqual(placeholders(enTexts[i]));
      });
    }
  });

  it.each(supportedLocales.filter((l) => l !== "en-US"))("%s leaves no English text behind", (locale) => {
    const left = leaves(catalogue[locale])
      .filter(([key, value]) => {
        const en = english.get(key)!;
        return typeof value === "string" && value === en && !sameInEveryLocale.has(value);
      })
      .map(([key]) => key);
    expect(left).toEqual([]);
  });
});

describe("main catalogue", () => {
  it("has 646 leaves per locale in three sections", () => {
    for (const locale of supportedLocales) {
      expect(Object.keys(AppTexts[locale])).toEqual(["common", "auth", "dashboard"]);
      expect(leaves(AppTexts[locale] as unknown as Tree)).toHaveLength(646);
    }
  });

  it("uses only the main catalogue's placeholders", () => {
    const allowed = ["{amount}", "{brand}", "{count}", "{currentName}", "{days}", "{end}", "{hours}", "{newName}", "{node}", "{percent}", "{seconds}", "{start}", "{total}", "{year}"];
    const used = new Set(leaves(AppTexts["en-US"] as unknown as Tree).flatMap(([, v]) => (Array.isArray(v) ? v : [v as string]).flatMap(placeholders)));
    expect([...used].sort()).toEqual(allowed);
  });

  it.each([
    ["common.localeLabel", "en-US", "Language"],
    ["common.localeLabel", "zh-CN", "语言"],
    ["common.footer.generated", "en-US", "Built for fast, stable access to the global internet."],
    ["common.notFound.title", "en-US", "We can't find the page you're looking for."],
    ["common.demo.primaryColorInvalid", "en-US", "Enter a valid #RRGGBB color"],
    ["dashboard.connect.nodeCount", "en-US", "{count} nodes"],
    ["dashboard.connect.disconnectedMessage", "en-US", "Disconnected"],
    ["dashboard.menu.nodes", "en-US", "Connect"],
    ["dashboard.nodes.selectedSuccess", "en-US", "Selected node: {node}"],
    ["auth.welcome.description", "en-US", "Choose how to continue to {brand}"],
    ["common.locales.ko", "ru", "한국어"],
  ])("%s in %s is %j", (path, locale, text) => {
    expect(new Map(leaves(AppTexts[locale as Locale] as unknown as Tree)).get(path)).toBe(text);
  });

  it("keeps the ordered lists as given", () => {
    const en = AppTexts["en-US"].dashboard;
    expect(en.orders.statuses).toEqual(["Pending", "Processing", "Cancelled", "Completed", "Discounted"]);
    expect(en.tickets.levelLabels).toEqual(["Normal", "Important", "Urgent"]);
    expect(en.tickets.statusLabels).toEqual(["Open", "Closed"]);
  });
});

describe("connection texts", () => {
  it("has 145 keys and no two keys share a text in one locale", () => {
    for (const locale of supportedLocales) {
      const texts = Object.values(ConnectionTexts[locale]);
      expect(texts).toHaveLength(145);
      expect(new Set(texts).size, locale).toBe(texts.length);
    }
  });

  it("never gives one text two keys across locales", () => {
    const owner = new Map<string, string>();
    const clashes: string[] = [];
    for (const locale of supportedLocales) {
      for (const [key, text] of Object.entries(ConnectionTexts[locale])) {
        const seen = owner.get(text);
        if (seen && seen !== key) clashes.push(`${locale} ${text}: ${seen} / ${key}`);
        owner.set(text, key);
      }
    }
    expect(clashes).toEqual([]);
  });
});

describe("normalizeLocale", () => {
  it.each([
    [undefined, "en-US"],
    ["", "en-US"],
    ["zh-HK", "zh-TW"],
    [" ZH-TW ", "zh-TW"],
    ["zh-Hant", "zh-TW"],
    ["zh-MO", "zh-TW"],
    ["zh-SG", "zh-CN"],
    ["zh-Hant-TW", "zh-CN"],
    ["zh", "zh-CN"],
    ["ja-JP", "ja"],
    ["ko-KR", "ko"],
    ["ru-RU", "ru"],
    ["pt-BR", "en-US"],
    ["fr", "en-US"],
  ])("%j gives %s", (tag, locale) => {
    expect(normalizeLocale(tag)).toBe(locale);
  });
});

it("fillText replaces one occurrence of each placeholder", () => {
  expect(fillText("Total {total}, showing {start}–{end}", { total: 90, start: 41, end: 80 })).toBe("Total 90, showing 41–80");
  expect(fillText("{count} and {count}", { count: 2 })).toBe("2 and {count}");
});

describe("LocaleProvider", () => {
  function Probe() {
    const { locale, setLocale, messages } = useI18n();
    return (
      <button data-locale={locale} onClick={() => setLocale("ko")}>
        {messages.common.localeLabel}
      </button>
    );
  }

  function withLanguage(language: string) {
    Object.defineProperty(window.navigator, "language", { value: language, configurable: true });
  }

  it.each([
    [null, "zh-HK", "zh-TW"],
    [null, "pt-BR", "en-US"],
    ["zh-TW", "ru", "zh-TW"],
    ["fr", "ru", "en-US"],
    ["zh", "en-US", "zh-CN"],
  ])("stored %j with browser %s starts in %s", (stored, language, expected) => {
    if (stored) localStorage.setItem(LocalKeys.locale, stored);
    withLanguage(language);
    render(
      <LocaleProvider>
        <Probe />
      </LocaleProvider>,
    );
    const button = screen.getByRole("button");
    expect(button.dataset.locale).toBe(expected);
    expect(button.textContent).toBe(AppTexts[expected as Locale].common.localeLabel);
    expect(document.documentElement.lang).toBe(expected);
  });

  it.each([
    ["ja", "ja"],
    ["en-US", "en-US"],
  ])("takes the document language from the pre-rendered one straight to the stored %s", (stored, expected) => {
    document.documentElement.lang = "zh-CN";
    localStorage.setItem(LocalKeys.locale, stored);
    withLanguage("ru");
    const observer = new MutationObserver(() => undefined);
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ["lang"], attributeOldValue: true });
    render(
      <LocaleProvider>
        <Probe />
      </LocaleProvider>,
    );
    // Every value the attribute held, oldest first: the old value of each change, then the current one.
    const history = [...observer.takeRecords().map((r) => r.oldValue), document.documentElement.lang];
    observer.disconnect();
    expect(history[0]).toBe("zh-CN");
    expect(new Set(history.slice(1))).toEqual(new Set([expected]));
  });

  it("stores the user's choice and sets the document language", () => {
    withLanguage("en-US");
    render(
      <LocaleProvider>
        <Probe />
      </LocaleProvider>,
    );
    act(() => screen.getByRole("button").click());
    expect(screen.getByRole("button").textContent).toBe("언어");
    expect(localStorage.getItem(LocalKeys.locale)).toBe("ko");
    expect(document.documentElement.lang).toBe("ko");
  });

  it("refuses to be used outside the provider", () => {
    const quiet = console.error;
    console.error = () => undefined;
    try {
      expect(() => render(<Probe />)).toThrow("useI18n must be used within LocaleProvider");
    } finally {
      console.error = quiet;
    }
  });
});
