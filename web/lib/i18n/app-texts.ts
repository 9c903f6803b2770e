import type { Catalogue } from "./locales";
import { enUS } from "./app-texts/en-US";
import { ja } from "./app-texts/ja";
import { ko } from "./app-texts/ko";
import { ru } from "./app-texts/ru";
import type { AppTextsShape } from "./app-texts/shape";
import { zhCN } from "./app-texts/zh-CN";
import { zhTW } from "./app-texts/zh-TW";

export type { AppTextsShape };

/** The main text catalogue, one tree per locale. */
export const AppTexts: Catalogue<AppTextsShape> = {
  "en-US": enUS,
  "zh-CN": zhCN,
  "zh-TW": zhTW,
  ja,
  ko,
  ru,
};
