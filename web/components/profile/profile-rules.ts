// The masks and the remaining-time rule of the profile page.

const DOTS = "···";

/** The address with its local part hidden; code points, not UTF-16 units, are counted. */
export function maskEmail(email: string | null | undefined): string {
  if (!email) return DOTS;
  const chars = [...email];
  const at = chars.lastIndexOf("@");
  if (at <= 0 || at === chars.length - 1) return DOTS;
  const domain = chars.slice(at + 1).join("");
  return at > 1 ? chars[0] + DOTS + "@" + domain : DOTS + "@" + domain;
}

export function maskUuid(uuid: string | null | undefined): string {
  if (!uuid) return "-";
  const chars = [...uuid];
  return chars.slice(0, 4).join("") + "••••" + chars.slice(-4).join("");
}

/** The avatar's letter: the first character of the shown address in upper case, or null for the person icon. */
export function avatarLetter(shown: string): string | null {
  const first = [...shown][0];
  return !first || first === "·" ? null : first.toUpperCase();
}

export type PlanTime = { status: "permanent" } | { status: "expired" } | { status: "active"; days: number; hours: number; minutes: number };

export function planTimeLeft(expires: number | null | undefined, nowMs: number): PlanTime {
  if (typeof expires !== "number" || !Number.isFinite(expires) || expires <= 0) return { status: "permanent" };
  const m = Math.max(0, Math.ceil((expires * 1000 - nowMs) / 60_000));
  if (m === 0) return { status: "expired" };
  return { status: "active", days: Math.floor(m / 1440), hours: Math.floor((m % 1440) / 60), minutes: m % 60 };
}

export type PasswordMode = "old" | "email";

/** The first failed check, in the page's order, as a text key; null when the form may be sent. */
export function passwordProblem(mode: PasswordMode, f: { current: string; next: string; confirm: string; code: string }): "pleaseCompleteForm" | "passwordTooShort" | "passwordMismatch" | null {
  if (!f.next || !f.confirm || (mode === "old" && !f.current) || (mode === "email" && !f.code)) return "pleaseCompleteForm";
  if (f.next.length < 6) return "passwordTooShort";
  if (f.next !== f.confirm) return "passwordMismatch";
  return null;
}
