import { useLayoutEffect } from 'react';
import { ChatProvider } from '@/chat/ChatProvider';
import { installDiagnosticsGlobalHooks } from '@/diagnostics/diagnosticsLog';
import { HelpSheetHost } from '@/help/HelpSheetHost';
import { ChatStorageProvider } from '@/store/ChatStorageProvider';
import { StorageGateScreen } from '@/store/StorageGateScreen';
import { ApplicationFrame } from './ApplicationFrame';
import { markStart } from './startMarks';

// Installed as the page is committed, before any of its effects run, so the page's own first
// effects' errors are recorded too.
function DiagnosticsHooks() {
  useLayoutEffect(() => installDiagnosticsGlobalHooks(), []);
  return null;
}

/** Marks the moment the application's screen was first committed (before it is painted). */
function FrameCommittedMark() {
  useLayoutEffect(() => markStart('frame'), []);
  return null;
}

export function ApplicationPage() {
  return (
    <ChatStorageProvider>
      <StorageGateScreen>
        <ChatProvider>
          <DiagnosticsHooks />
          <ApplicationFrame />
          <FrameCommittedMark />
          <HelpSheetHost />
        </ChatProvider>
      </StorageGateScreen>
    </ChatStorageProvider>
  );
}
