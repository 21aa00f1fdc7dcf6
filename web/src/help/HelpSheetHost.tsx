// The chat state's one help sheet, loaded the first time it opens together with the routes its
// answers take (the manual, the local server, the task model).
import { lazy, Suspense, useCallback, useRef, useState } from 'react';
import { useChatActions } from '@/chat/state/ChatStateContext';
import { useChatModelsView } from '@/chat/state/modelsSlice';
import { useHelpSheet } from '@/chat/state/sheetsSlice';
import { useLocale } from '@/locales/LocaleContext';

const HelpSheet = lazy(() => import('./RoutedHelpSheet'));

export function HelpSheetHost() {
  const chat = useChatActions();
  const { locale } = useLocale();
  const [used, setUsed] = useState(false);
  const current = useRef(locale);
  current.current = locale;
  const localProvider = useCallback(
    () => chat.resolveInferenceTransportForOperation().provider ?? 'ollama',
    [chat],
  );
  const currentLocale = useCallback(() => current.current, []);
  const request = useHelpSheet();
  // The task model chosen for the mode, else the gateway's (see the chat's model state).
  const taskModel = useChatModelsView().taskModel;
  if (request.open && !used) setUsed(true);
  if (!request.open && !used) return null;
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
