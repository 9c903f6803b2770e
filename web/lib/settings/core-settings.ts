// The user's core settings as the back end stores them (`settings.json`), and
// the rules the settings form applies before it hands them back. The form only
// checks the two ranges the user can type past; everything else (DNS entries,
// their count and forms) is the back end's to refuse, in its own words.

export type TunStack = "mixed" | "system" | "gvisor";
export type CoreLogLevel = "silent" | "error" | "warning" | "info" | "debug";
export type DnsMode = "fake-ip" | "redir-host";

export const tunStacks: readonly TunStack[] = ["mixed", "system", "gvisor"];
export const coreLogLevels: readonly CoreLogLevel[] = ["silent", "error", "warning", "info", "debug"];
export const delayTimeouts: readonly number[] = [1000, 3000, 5000];
export const dnsModes: readonly { value: DnsMode; label: string }[] = [
  { value: "fake-ip", label: "Fake-IP" },
  { value: "redir-host", label: "Redir-host" },
];

export const MTU_MIN = 1280;
export const MTU_MAX = 9000;
export const DELAY_TIMEOUT_MIN = 1000;
export const DELAY_TIMEOUT_MAX = 5000;

export const dnsListFields = ["nameserver", "bootstrap", "proxy_nameserver", "direct_nameserver"] as const;
export type DnsListField = (typeof dnsListFields)[number];

export interface DnsSettings {
  custom: boolean;
  mode: string;
  nameserver: string[];
  bootstrap: string[];
  proxy_nameserver: string[];
  direct_nameserver: string[];
  [unknown: string]: unknown;
}

/**
 * What "settings" answers. Keys the form does not know stay in the record and
 * go back as they came; `mtu` holds what the user typed (a number, or NaN for
 * an empty or unreadable field) until it is checked.
 */
export interface CoreSettings {
  stack: string;
  mtu: number;
  ipv6: boolean;
  allow_lan: boolean;
  log_level: string;
  delay_timeout: number;
  dns: DnsSettings;
  [unknown: string]: unknown;
}

export type DnsListTexts = Record<DnsListField, string>;

function listOf(value: unknown): string[] {
  return Array.isArray(value) ? value.map((entry) => String(entry)) : [];
}

/** One text per DNS list, entries joined by line feeds. */
export function listTexts(dns: DnsSettings): DnsListTexts {
  return Object.fromEntries(dnsListFields.map((field) => [field, listOf(dns[field]).join("\n")])) as DnsListTexts;
}

/** A typed list back into entries: one per line (LF or CRLF), trimmed, blank lines dropped. */
export function splitServerList(text: string): string[] {
  return text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "");
}

/** The MTU field's text as the record holds it: an empty field is not a number. */
export function mtuFromField(text: string): number {
  return text.trim() === "" ? Number.NaN : Number(text);
}

const wholeIn = (value: unknown, min: number, max: number) =>
  typeof value === "number" && Number.isInteger(value) && value >= min && value <= max;

/** The form's own check: a whole MTU from 1280 to 9000 and a whole delay time-out from 1000 to 5000 ms. */
export function rangesValid(settings: Pick<CoreSettings, "mtu" | "delay_timeout">): boolean {
  return wholeIn(settings.mtu, MTU_MIN, MTU_MAX) && wholeIn(settings.delay_timeout, DELAY_TIMEOUT_MIN, DELAY_TIMEOUT_MAX);
}

/**
 * The record to save: the edited record with its DNS lists taken from the
 * typed texts while custom DNS is on; with custom DNS off the loaded lists go
 * back untouched and whatever was typed is dropped.
 */
export function settingsToSave(loaded: CoreSettings, edited: CoreSettings, texts: DnsListTexts): CoreSettings {
  const dns: DnsSettings = { ...loaded.dns, ...edited.dns };
  for (const field of dnsListFields) {
    dns[field] = edited.dns.custom ? splitServerList(texts[field]) : listOf(loaded.dns[field]);
  }
  return { ...loaded, ...edited, dns };
}

/** Phases during which a connection exists or is being made: the form is locked. */
const lockingPhases = new Set(["connected", "authorizing", "connecting", "disconnecting"]);

export function formLocked(state: { saving: boolean; busy: boolean; phase: string }): boolean {
  return state.saving || state.busy || lockingPhases.has(state.phase);
}

/** The stored record in the form's shape; a reply missing a DNS object gets empty lists. */
export function settingsFromReply(reply: unknown): CoreSettings {
  const record = (reply && typeof reply === "object" ? reply : {}) as Record<string, unknown>;
  const dns = (record.dns && typeof record.dns === "object" ? record.dns : {}) as Record<string, unknown>;
  const lists = Object.fromEntries(dnsListFields.map((field) => [field, listOf(dns[field])]));
  return { ...record, dns: { ...dns, ...lists } } as CoreSettings;
}
