// The Chinese texts of the first screen. Here it is the whole catalogue; a page build replaces
// this module with only the texts the first screen's code uses (firstScreenCataloguePlugin.ts)
// and loads the others after the first screen shows (chineseRest.ts), as it does for English.
import { zhCN } from './zh-CN';

export const firstScreenChinese: Readonly<Record<string, string>> = zhCN;
/** Whether the texts above are the whole catalogue (outside a page build). */
export const firstScreenChineseIsWhole = true as boolean;
