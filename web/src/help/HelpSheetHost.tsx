// The chat state's one help sheet, loaded the first time it opens.
import { lazy, Suspense, useState } from 'react';
import { useChat } from '@/chat/ChatContext';
import { buildSettings } from '@/gateway/buildSettings';
import { useLocale } from '@/locales/LocaleContext';

const HelpSheet = lazy(() => import('./HelpSheet'));

export function HelpSheetHost() {
  const chat = useChat();
  const { locale } = useLocale();
  const [used, setUsed] = useState(false);
  const request = chat.helpSheet;
  if (request.open && !used) setUsed(true);
  if (!request.open && !used) return null;
  const taskModel = chat.remoteAppConfig?.taskModel?.trim() || buildSettings().taskModel || null;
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
      />
    </Suspense>
  );
}
