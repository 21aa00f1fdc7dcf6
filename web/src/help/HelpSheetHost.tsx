// The chat state's one help sheet, loaded the first time it opens together with the routes its
// answers take (the manual, the local server, the task model).
import { lazy, Suspense, useCallback, useRef, useState } from 'react';
import { useChat } from '@/chat/ChatContext';
import { useLocale } from '@/locales/LocaleContext';

const HelpSheet = lazy(() => import('./RoutedHelpSheet'));

export function HelpSheetHost() {
  const chat = useChat();
  const { locale } = useLocale();
  const [used, setUsed] = useState(false);
  const current = useRef({ chat, locale });
  current.current = { chat, locale };
  const localProvider = useCallback(
    () => current.current.chat.resolveInferenceTransportForOperation().provider ?? 'ollama',
    [],
  );
  const currentLocale = useCallback(() => current.current.locale, []);
  const request = chat.helpSheet;
  if (request.open && !used) setUsed(true);
  if (!request.open && !used) return null;
  // The task model chosen for the mode, else the gateway's (see the chat's model state).
  const taskModel = chat.chatModels.taskModel;
  return (
    <Suspense fallback={null}>
      <HelpSheet
        open={request.open}
        onOpenChange={chat.setHelpSheetOpen}
        mode={request.mode}
        question={request.question}
        requestSeq={request.seq}
        taskModel={taskModel}
        locale={locale}
        resolveInferenceTransportForOperation={chat.resolveInferenceTransportForOperation}
        prepareHostedTaskModel={chat.prepareHostedTaskModel}
        localProvider={localProvider}
        currentLocale={currentLocale}
      />
    </Suspense>
  );
}
