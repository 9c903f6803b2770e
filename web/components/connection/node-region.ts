// Where a node stands, read from its name: node names carry a country code, a
// city, a country name in English or Chinese, or a flag.

export type RegionCode = "hk" | "tw" | "jp" | "sg" | "us" | "de" | "gb" | "au" | "kr" | "ca" | "fr" | "nl" | "ru" | "in";

export interface NodeRegion {
  code: RegionCode;
  /** Place on the connection map's grid, 265 wide and 100 high. */
  x: number;
  y: number;
}

/** The regional-indicator flag of a two-letter country code. */
const flag = (code: string) => String.fromCodePoint(...[...code.toUpperCase()].map((c) => 0x1f1e6 + c.charCodeAt(0) - 65));

/** A code that stands on its own: nothing but non-letters (or the ends of the name) on either side. */
const standalone = (code: string) => new RegExp(`(?:^|[^a-z])${code}(?:[^a-z]|$)`, "i");

type Pattern = string | RegExp;

const regions: readonly [RegionCode, number, number, readonly Pattern[]][] = [
  ["hk", 222.5, 38.105, ["hongkong", "香港", flag("hk"), standalone("hk")]],
  ["tw", 228, 37.239, ["taiwan", "taipei", "台湾", "台灣", "台北", "臺灣", flag("tw")]],
  ["jp", 241.5, 27.713, ["tokyo", "japan", "osaka", "日本", "东京", "東京", "大阪", flag("jp")]],
  ["sg", 214, 54.56, ["singapore", "新加坡", "狮城", "獅城", flag("sg")]],
  ["us", 55, 25.115, ["unitedstates", "america", "美国", "美國", flag("us"), standalone("us")]],
  ["de", 140.5, 15.588, ["germany", "frankfurt", "德国", "德國", "法兰克福", "法蘭克福", flag("de")]],
  ["gb", 131, 12.99, ["unitedkingdom", "london", "英国", "英國", "伦敦", "倫敦", flag("gb")]],
  ["au", 238.5, 76.21, ["australia", "sydney", "澳大利亚", "澳大利亞", "悉尼", flag("au")]],
  ["kr", 233, 26.847, ["korea", "seoul", "韩国", "韓國", "首尔", "首爾", flag("kr")]],
  ["ca", 48.5, 12.124, ["canada", "toronto", "加拿大", "多伦多", "多倫多", flag("ca")]],
  ["fr", 134, 19.919, ["france", "paris", "法国", "法國", "巴黎", flag("fr")]],
  ["nl", 137, 14.722, ["netherlands", "amsterdam", "荷兰", "荷蘭", flag("nl")]],
  ["ru", 216, 7.794, ["russia", "moscow", "俄罗斯", "俄羅斯", "莫斯科", flag("ru")]],
  ["in", 194.5, 39.837, ["india", "mumbai", "印度", "孟买", "孟買", flag("in")]],
];

const byCode = new Map(regions.map(([code, x, y]) => [code, { code, x, y }]));

// "100GB" must not read as Great Britain, nor "5 TB" as anything.
const trafficAmount = /\d+(?:\.\d+)?\s*(?:GB|TB|MB|KB)/gi;
const countryCode = /(?:^|[^a-z])(hk|tw|jp|sg|usa|us|de|gb|uk|au|kr|ca|fr|nl|ru|in)(?=[^a-z]|$)/i;
const aliases: Record<string, RegionCode> = { uk: "gb", usa: "us" };

export function nodeRegion(name: string): NodeRegion | null {
  const normalized = name.normalize("NFKC");
  const code = countryCode.exec(normalized.replace(trafficAmount, " "));
  if (code) {
    const found = code[1].toLowerCase();
    return byCode.get(aliases[found] ?? (found as RegionCode)) ?? null;
  }
  const compact = normalized.replace(/[\s_-]+/g, "").toLowerCase();
  for (const [region, , , patterns] of regions) {
    if (patterns.some((p) => (typeof p === "string" ? compact.includes(p) : p.test(compact)))) return byCode.get(region)!;
  }
  return null;
}

/** The node's round flag image, or null for the globe icon. */
export function nodeFlagPath(name: string): string | null {
  const region = nodeRegion(name);
  return region ? "/flag/1x1/" + region.code + ".svg" : null;
}
