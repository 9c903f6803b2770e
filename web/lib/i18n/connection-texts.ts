import type { Catalogue } from "./locales";
import { enUS } from "./connection-texts/en-US";
import { ja } from "./connection-texts/ja";
import { ko } from "./connection-texts/ko";
import { ru } from "./connection-texts/ru";
import type { ConnectionTextKey, ConnectionTextsShape } from "./connection-texts/shape";
import { zhCN } from "./connection-texts/zh-CN";
import { zhTW } from "./connection-texts/zh-TW";

export type { ConnectionTextKey, ConnectionTextsShape };

/** Texts of the connection side and the error texts of the mapper, one table per locale. */
export const ConnectionTexts: Catalogue<ConnectionTextsShape> = {
  "en-US": enUS,
  "zh-CN": zhCN,
  "zh-TW": zhTW,
  ja,
  ko,
  ru,
};
