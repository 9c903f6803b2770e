export const supportedLocales = ["en-US", "zh-CN", "zh-TW", "ja", "ko", "ru"] as const;

export type Locale = (typeof supportedLocales)[number];

/** Each locale's name as shown in every locale's language list. */
export const localeNames: Record<Locale, string> = {
  "en-US": "English",
  "zh-CN": "简体中文",
  "zh-TW": "繁體中文",
  ja: "日本語",
  ko: "한국어",
  ru: "Русский",
};

export function isLocale(value: unknown): value is Locale {
  return typeof value === "string" && (supportedLocales as readonly string[]).includes(value);
}

const traditionalChinese = new Set(["zh-tw", "zh-hk", "zh-mo", "zh-hant"]);

/** Maps a stored or browser language tag to one of the six UI locales. */
export function normalizeLocale(tag?: string | null): Locale {
  if (!tag) return "en-US";
  const t = tag.trim().toLowerCase();
  if (t.startsWith("zh")) return traditionalChinese.has(t) ? "zh-TW" : "zh-CN";
  if (t.startsWith("ja")) return "ja";
  if (t.startsWith("ko")) return "ko";
  if (t.startsWith("ru")) return "ru";
  return "en-US";
}

/** A catalogue: one text tree per locale, all with the same keys. */
export type Catalogue<T> = Record<Locale, T>;

/** Widens a literal text tree to the shape every locale must fill. */
export type TextShape<T> = T extends string
  ? string
  : T extends readonly string[]
    ? readonly string[]
    : { readonly [K in keyof T]: TextShape<T[K]> };

/** Replaces the first occurrence of each "{name}" by its value; no plural rules, no escaping. */
export function fillText(text: string, values: Record<string, string | number>): string {
  let out = text;
  for (const [name, value] of Object.entries(values)) out = out.replace("{" + name + "}", String(value));
  return out;
}
