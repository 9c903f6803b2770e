"use client";

import type { ReactNode } from "react";
import { Menu, MenuRadioGroup, MenuRadioItem, PillButton, TextField } from "@/components/kit";
import type { Locale } from "@/lib/i18n/locales";
import type { Country } from "./countries";

const withAt = (suffix: string) => (suffix.startsWith("@") ? suffix : "@" + suffix);

/** The local part and the suffix of an address: the suffix chosen only when it is one of those allowed. */
export function splitAddress(value: string, suffixes: readonly string[]): { local: string; suffix: string | null } {
  const at = value.indexOf("@");
  if (at < 0) return { local: value, suffix: null };
  const suffix = value.slice(at);
  return { local: value.slice(0, at), suffix: suffixes.map(withAt).includes(suffix) ? suffix : null };
}

/**
 * An e-mail input for sites that allow only some suffixes: the local part and
 * a menu of the suffixes; its value is the two together.
 */
export function EmailSuffixField({
  value,
  onChange,
  suffixes,
  locale,
  placeholder,
  disabled,
}: {
  value: string;
  onChange: (value: string) => void;
  suffixes: readonly string[];
  locale: Locale;
  placeholder?: string;
  disabled?: boolean;
}) {
  const options = suffixes.map(withAt);
  const parts = splitAddress(value, suffixes);
  const chosen = parts.suffix ?? (value === "" ? options[0] ?? null : null);
  const chooseLabel = locale === "zh-CN" ? "选择后缀" : "Choose suffix";
  const namePlaceholder = placeholder ?? (locale === "zh-CN" ? "邮箱前缀" : "Email name");
  const set = (local: string, suffix: string | null) => onChange(local === "" ? "" : local + (suffix ?? ""));
  return (
    <div className="auth-suffix-field">
      <TextField
        name="email-name"
        autoComplete="username"
        placeholder={namePlaceholder}
        aria-label={namePlaceholder}
        value={parts.local}
        disabled={disabled}
        onChange={(e) => {
          const typed = e.target.value;
          const at = typed.indexOf("@");
          set(at < 0 ? typed : typed.slice(0, at), chosen);
        }}
      />
      <Menu
        align="end"
        trigger={
          <button type="button" className="auth-menu-button" disabled={disabled} data-testid="suffix-menu">
            {chosen ?? chooseLabel}
          </button>
        }
      >
        <MenuRadioGroup value={chosen ?? ""} onValueChange={(s) => set(parts.local, s)}>
          {options.map((s) => (
            <MenuRadioItem key={s} value={s}>
              {s}
            </MenuRadioItem>
          ))}
        </MenuRadioGroup>
      </Menu>
    </div>
  );
}

/** A telephone input: a country menu (flag, dial code) and a number that keeps digits, blanks and dashes. */
export function PhoneField({
  country,
  countries,
  onCountry,
  value,
  onChange,
  placeholder,
  disabled,
}: {
  country: Country;
  countries: readonly Country[];
  onCountry: (country: Country) => void;
  value: string;
  onChange: (value: string) => void;
  placeholder: string;
  disabled?: boolean;
}) {
  return (
    <div className="auth-phone-field">
      <Menu
        align="start"
        trigger={
          <button type="button" className="auth-menu-button" disabled={disabled} data-testid="country-menu">
            <img src={`/flag/4x3/${country.code}.svg`} alt="" width={20} height={15} />
            <span>{country.dial}</span>
          </button>
        }
      >
        <MenuRadioGroup value={country.code} onValueChange={(code) => onCountry(countries.find((c) => c.code === code) ?? country)}>
          {countries.map((c) => (
            <MenuRadioItem key={c.code} value={c.code} data-country={c.code}>
              <img src={`/flag/4x3/${c.code}.svg`} alt="" width={20} height={15} /> {c.name} {c.dial}
            </MenuRadioItem>
          ))}
        </MenuRadioGroup>
      </Menu>
      <TextField
        name="telephone"
        type="tel"
        inputMode="tel"
        autoComplete="tel-national"
        placeholder={placeholder}
        aria-label={placeholder}
        value={value}
        disabled={disabled}
        onChange={(e) => onChange(e.target.value.replace(/[^0-9\s-]/g, ""))}
      />
    </div>
  );
}

/** A labelled-by-placeholder input of the sign-in forms. */
export function PlainField({
  name,
  type = "text",
  autoComplete,
  placeholder,
  value,
  onChange,
  disabled,
  trailing,
}: {
  name: string;
  type?: string;
  autoComplete?: string;
  placeholder: string;
  value: string;
  onChange: (value: string) => void;
  disabled?: boolean;
  trailing?: ReactNode;
}) {
  return (
    <TextField
      name={name}
      type={type}
      autoComplete={autoComplete}
      placeholder={placeholder}
      aria-label={placeholder}
      value={value}
      disabled={disabled}
      onChange={(e) => onChange(e.target.value)}
      trailing={trailing}
    />
  );
}

/** A verification code and its send button; the button is busy while sending. */
export function CodeField({
  placeholder,
  value,
  onChange,
  disabled,
  sending,
  canSend,
  onSend,
  sendText,
  sendingText,
}: {
  placeholder: string;
  value: string;
  onChange: (value: string) => void;
  disabled?: boolean;
  sending: boolean;
  canSend: boolean;
  onSend: () => unknown;
  sendText: string;
  sendingText: string;
}) {
  return (
    <div className="auth-code-row">
      <TextField
        name="code"
        inputMode="numeric"
        autoComplete="one-time-code"
        placeholder={placeholder}
        aria-label={placeholder}
        value={value}
        disabled={disabled}
        onChange={(e) => onChange(e.target.value)}
      />
      <PillButton variant="secondary" busy={sending} disabled={disabled || sending || !canSend} onClick={onSend} data-testid="send-code">
        {sending ? sendingText : sendText}
      </PillButton>
    </div>
  );
}
