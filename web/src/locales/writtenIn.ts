// Whether a text is written in a page language: English takes any text; Chinese needs at least
// one Han character (a text without one is a record in another language, such as a server's
// own words).
import type { AppLocale } from './i18n';

const HAN = /\p{Script=Han}/u;

export function isWrittenIn(text: string, locale: AppLocale): boolean {
  return locale === 'en' || HAN.test(text);
}
