// Countries of the telephone field: code, name, dial code.
export const countryTable = [
  ["cn", "中国", "+86"],
  ["hk", "香港", "+852"],
  ["tw", "台湾", "+886"],
  ["jp", "日本", "+81"],
  ["kr", "韩国", "+82"],
  ["sg", "新加坡", "+65"],
  ["my", "马来西亚", "+60"],
  ["th", "泰国", "+66"],
  ["id", "印度尼西亚", "+62"],
  ["vn", "越南", "+84"],
  ["in", "印度", "+91"],
  ["ae", "阿联酋", "+971"],
  ["gb", "英国", "+44"],
  ["de", "德国", "+49"],
  ["fr", "法国", "+33"],
  ["it", "意大利", "+39"],
  ["es", "西班牙", "+34"],
  ["nl", "荷兰", "+31"],
  ["ru", "俄罗斯", "+7"],
  ["us", "美国", "+1"],
  ["ca", "加拿大", "+1"],
  ["au", "澳大利亚", "+61"],
  ["nz", "新西兰", "+64"],
  ["br", "巴西", "+55"],
  ["mx", "墨西哥", "+52"],
  ["tr", "土耳其", "+90"],
].map(([code, name, dial]) => ({ code, name, dial }));

export type Country = (typeof countryTable)[number];

/** The countries a telephone whitelist allows (dial codes with or without "+", or country codes); all without one. */
export function offeredCountries(whitelist: readonly unknown[] | undefined): Country[] {
  if (!whitelist || whitelist.length === 0) return countryTable;
  const allowed = new Set(whitelist.map((e) => String(e).trim().replace(/^\+/, "").toLowerCase()));
  return countryTable.filter((c) => allowed.has(c.dial.slice(1)) || allowed.has(c.code));
}

/** The number as sent: without blanks and dashes. */
export const telephoneDigits = (text: string) => text.replace(/[\s-]/g, "");
