// The chat state's one help sheet, loaded the first time it opens.
import { lazy, Suspense, useMemo, useRef, useState } from 'react';
import { useChat } from '@/chat/ChatContext';
import { useLocale } from '@/locales/LocaleContext';
import { defaultHelpRouteDeps, type HelpRouteDeps } from './helpAnswers';
import { createLocalHelpStreamer } from './localHelpStream';

const HelpSheet = lazy(() => import('./HelpSheet'));

export function HelpSheetHost() {
  const chat = useChat();
  const { locale } = useLocale();
  const [used, setUsed] = useState(false);
  const current = useRef({ chat, locale });
  current.current = { chat, locale };
  const routeDeps = useMemo<HelpRouteDeps>(
    () => ({
      ...defaultHelpRouteDeps,
      streamLocal: createLocalHelpStreamer({
        provider: () =>
          current.current.chat.resolveInferenceTransportForOperation().provider ?? 'ollama',
        locale: () => current.current.locale,
      }),
    }),
    [],
  );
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
        routeDeps={routeDeps}
      />
    </Suspense>
  );
}
