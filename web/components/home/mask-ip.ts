// The exit address as the home page shows it before the user asks to see it.

const HIDDEN = "···";

/** The canonical text of an IPv6 address (the URL parser's form), or null. */
function canonicalIpv6(text: string): string | null {
  try {
    const host = new URL("http://[" + text + "]/").hostname;
    return host.slice(1, -1);
  } catch {
    return null;
  }
}

const ipv4 = /^(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}$/;

/**
 * IPv4: first number, ".···." and last number. IPv6 (canonical): first group,
 * ":···:" and last group ("::···:" and the last when it begins with "::", the
 * first and ":···::" when it ends with "::", "···" for "::"). Brackets and a
 * zone after "%" are dropped first; anything else shows "···".
 */
export function maskIp(value: string): string {
  let text = value.trim().replace(/^\[/, "").replace(/\]$/, "");
  const zone = text.indexOf("%");
  if (zone >= 0) text = text.slice(0, zone);
  if (ipv4.test(text)) {
    const parts = text.split(".");
    return parts[0] + ".···." + parts[3];
  }
  if (!text.includes(":")) return HIDDEN;
  const canonical = canonicalIpv6(text);
  if (canonical === null) return HIDDEN;
  if (canonical === "::") return HIDDEN;
  if (canonical.startsWith("::")) return "::···:" + canonical.split(":").pop();
  if (canonical.endsWith("::")) return canonical.split(":")[0] + ":···::";
  const groups = canonical.split(":");
  return groups[0] + ":···:" + groups[groups.length - 1];
}
