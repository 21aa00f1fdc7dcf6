// What attaching needs from the chat screen: the chat to attach to (a draft is stored first,
// so its files have a folder), alerts in the chat's alert list, and the busy line.
import { useMemo } from 'react';
import { useChatActions } from '@/chat/state/ChatStateContext';
import { useDesktopStorageGate } from '@/chat/state/storageSlice';
import { useLocale } from '@/locales/LocaleContext';
import { composerAttachments, type AttachEnvironment } from './composerAttachmentStore';

export function useAttachEnvironment(): AttachEnvironment | null {
  const { t } = useLocale();
  const { ensureStoredChat, showAlert } = useChatActions();
  const desktopStorageGate = useDesktopStorageGate();
  const ready = desktopStorageGate === 'n/a' || desktopStorageGate === 'ready';
  return useMemo(() => {
    if (!ready) return null;
    const text = (key: string) => t(key as Parameters<typeof t>[0]);
    return {
      ensureChat: ensureStoredChat,
      alert: (titleKey, bodyKeyOrText, literal) =>
        showAlert(
          text(titleKey),
          bodyKeyOrText === undefined ? undefined : literal ? bodyKeyOrText : text(bodyKeyOrText),
        ),
      status: (key) => composerAttachments.setStatus(key),
    };
  }, [ready, t, ensureStoredChat, showAlert]);
}
