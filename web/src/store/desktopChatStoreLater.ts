// The desktop store's operations the first screen does not call: deletions, renames, folder
// paths, the per-chat search settings and scheduled state. Loaded a moment after the first
// screen, or with the first call to one of them.
import { invoke } from '@/shell/hostBridge';
import { readSearchExperience } from './chatRecords';
import type { CategoryPathOptions, SearchExperience } from './chatStore';
import type { ScheduledState } from './scheduledState';

export async function deleteChat(chatId: string, folderKey?: string): Promise<void> {
  await invoke(
    'desktop_delete_chat',
    folderKey === undefined ? { chatId: chatId.trim() } : { chatId: chatId.trim(), folderKey },
  );
}

export async function deleteMessageRange(
  chatId: string,
  fromMessageId: string,
  toMessageId: string,
): Promise<void> {
  await invoke('desktop_delete_message_range', {
    chatId: chatId.trim(),
    fromMessageId: fromMessageId.trim(),
    toMessageId: toMessageId.trim(),
  });
}

export async function touchChatMeta(
  chatId: string,
  title: string,
  folderKey?: string,
): Promise<void> {
  await invoke(
    'desktop_touch_chat_meta',
    folderKey === undefined ? { chatId, title } : { chatId, title, folderKey },
  );
}

export async function getChatSearchExperience(chatId: string): Promise<SearchExperience | null> {
  const value = await invoke<unknown>('desktop_get_chat_search_experience', {
    chatId: chatId.trim(),
  });
  return readSearchExperience(value);
}

export async function setChatSearchExperience(chatId: string, value: string | null): Promise<void> {
  await invoke('desktop_set_chat_search_experience', { chatId: chatId.trim(), value });
}

export async function getChatSearchEnabled(chatId: string): Promise<boolean> {
  const value = await invoke<unknown>('desktop_get_chat_search_enabled', {
    chatId: chatId.trim(),
  });
  return value !== false;
}

export async function setChatSearchEnabled(chatId: string, enabled: boolean): Promise<void> {
  await invoke('desktop_set_chat_search_enabled', { chatId: chatId.trim(), enabled });
}

export async function setChatCategoryPath(
  chatId: string,
  path: string[] | null,
  options?: CategoryPathOptions,
): Promise<void> {
  const turns = options?.categoryAutoAtUserTurns;
  await invoke('desktop_set_chat_category_path', {
    chatId: chatId.trim(),
    path,
    manual: options?.manual === true ? true : null,
    categoryAutoAtUserTurns: typeof turns === 'number' && turns > 0 ? turns : null,
    ...(options?.folderKey === undefined ? {} : { folderKey: options.folderKey }),
  });
}

export async function setChatScheduleHub(chatId: string, hub: boolean): Promise<void> {
  await invoke('desktop_set_chat_schedule_hub', { chatId: chatId.trim(), hub });
}

export async function getConversationScheduledState(chatId: string): Promise<ScheduledState> {
  const text = await invoke<string | null>('desktop_get_conversation_scheduled_state', {
    chatId: chatId.trim(),
  });
  // Scheduled tasks are not part of the first screen: their reader loads with the first use.
  const { readScheduledState } = await import('./scheduledState');
  return readScheduledState(text);
}

export async function setConversationScheduledState(
  chatId: string,
  state: ScheduledState,
): Promise<void> {
  const { serializeScheduledState } = await import('./scheduledState');
  await invoke('desktop_set_conversation_scheduled_state', {
    chatId: chatId.trim(),
    stateJson: serializeScheduledState(state),
  });
}
