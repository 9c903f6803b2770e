import type { enUS } from "./en-US";

export type ConnectionTextKey = keyof typeof enUS;

/** Every locale of the connection texts carries exactly these keys. */
export type ConnectionTextsShape = { readonly [K in ConnectionTextKey]: string };
