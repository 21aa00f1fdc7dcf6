import { useEffect } from 'react';
import { ChatProvider } from '@/chat/ChatProvider';
import { installDiagnosticsGlobalHooks } from '@/diagnostics/diagnosticsLog';
import { HelpSheetHost } from '@/help/HelpSheetHost';
import { ChatStorageProvider } from '@/store/ChatStorageProvider';
import { StorageGateScreen } from '@/store/StorageGateScreen';
import { ApplicationFrame } from './ApplicationFrame';

function DiagnosticsHooks() {
  useEffect(() => installDiagnosticsGlobalHooks(), []);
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
