import type { TextShape } from "../locales";
import type { enUS } from "./en-US";

/** The keys and leaf kinds that every locale of the main catalogue fills. */
export type AppTextsShape = TextShape<typeof enUS>;
