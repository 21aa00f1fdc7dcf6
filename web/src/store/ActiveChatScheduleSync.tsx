// While a saved chat is open and the user is signed in, its scheduled runs are synced at once
// and then every minute; appended results reload the chat list, and `onAppended` is told the
// chat (the chat view shows them in the open transcript).
import { useContext, useEffect, useMemo } from 'react';
import { AuthContext } from '@/auth/AuthContext';
import { useLocale } from '@/locales/LocaleContext';
import { useChatStorage } from './ChatStorageContext';
import { syncScheduledRuns } from './scheduledSync';
import { pageScheduledTasksClient } from './scheduledTasksGateway';

export const ACTIVE_CHAT_SYNC_MS = 60_000;

export function ActiveChatScheduleSync({ onAppended }: { onAppended?: (chatId: string) => void }) {
  const { t } = useLocale();
  const signedIn = useContext(AuthContext)?.signedIn ?? false;
  const { activeChatId, chatStorage, refreshSessions } = useChatStorage();
  const client = useMemo(() => pageScheduledTasksClient(t), [t]);

  useEffect(() => {
    if (!signedIn || !activeChatId) return;
    let stopped = false;
    const run = () => {
      syncScheduledRuns(chatStorage, client, activeChatId, {
        appendCompletedToTranscript: true,
        refreshPendingContext: true,
      }).then(
        (result) => {
          if (!stopped && result.messagesAppended > 0) {
            void refreshSessions();
            onAppended?.(activeChatId);
          }
        },
        () => undefined,
      );
    };
    run();
    const timer = window.setInterval(run, ACTIVE_CHAT_SYNC_MS);
    return () => {
      stopped = true;
      window.clearInterval(timer);
    };
  }, [signedIn, activeChatId, chatStorage, client, refreshSessions, onAppended]);

  return null;
}
