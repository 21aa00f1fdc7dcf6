import { useLayoutEffect } from 'react';
import { ChatProvider } from '@/chat/ChatProvider';
import { installDiagnosticsGlobalHooks } from '@/diagnostics/diagnosticsLog';
import { HelpSheetHost } from '@/help/HelpSheetHost';
import { ChatStorageProvider } from '@/store/ChatStorageProvider';
import { StorageGateScreen } from '@/store/StorageGateScreen';
import { ApplicationFrame } from './ApplicationFrame';

// Installed as the page is committed, before any of its effects run, so the page's own first
// effects' errors are recorded too.
function DiagnosticsHooks() {
  useLayoutEffect(() => installDiagnosticsGlobalHooks(), []);
  return null;
}

export function ApplicationPage() {
  return (
    <ChatStorageProvider>
      <StorageGateScreen>
        <ChatProvider>
          <DiagnosticsHooks />
          <ApplicationFrame />
          <HelpSheetHost />
        </ChatProvider>
      </StorageGateScreen>
    </ChatStorageProvider>
  );
}
