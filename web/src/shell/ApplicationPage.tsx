import { useEffect } from 'react';
import { ChatProvider } from '@/chat/ChatProvider';
import { installDiagnosticsGlobalHooks } from '@/diagnostics/diagnosticsLog';
import { ApplicationFrame } from './ApplicationFrame';

function DiagnosticsHooks() {
  useEffect(() => installDiagnosticsGlobalHooks(), []);
  return null;
}

export function ApplicationPage() {
  return (
    <ChatProvider>
      <DiagnosticsHooks />
      <ApplicationFrame />
    </ChatProvider>
  );
}
