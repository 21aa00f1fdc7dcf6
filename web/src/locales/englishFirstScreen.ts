// The English texts of the first screen. Here it is the whole catalogue; a page build replaces
// this module with only the texts the first screen's code uses (firstScreenCataloguePlugin.ts)
// and loads the others after the first screen shows (englishRest.ts).
import { en } from './en';

export const firstScreenEnglish: Readonly<Record<string, string>> = en;
/** Whether the texts above are the whole catalogue (outside a page build). */
export const firstScreenEnglishIsWhole = true as boolean;
