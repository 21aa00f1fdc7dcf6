// The title a chat row draws. A chat that has no title of its own yet is stored with the English
// placeholder (it is what the chat files hold and what titling looks for); it is drawn in the
// page's language.
import type { TranslationKeyLike } from '@/locales/i18n';

export const STORED_NEW_CHAT_TITLE = 'New chat';

export function shownChatTitle(title: string, t: (key: TranslationKeyLike) => string): string {
  return title.trim() === STORED_NEW_CHAT_TITLE ? t('chat.newChatFresh') : title;
}
