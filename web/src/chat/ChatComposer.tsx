// A plain composer: the message box, send (Enter) and stop while a reply streams; sends made
// during a reply are queued by the chat state.
import { useEffect, useRef, useState } from 'react';
import { Button } from '@/kit/Button';
import { useLocale } from '@/locales/LocaleContext';
import { McpConnectorsMenu } from '@/mcp/McpConnectorsMenu';
import { AgentTeamComposerToggle } from '@/agents/AgentTeamComposerToggle';
import { ComposerSearchControls } from '@/search/ComposerSearchControls';
import { ComposerAttachButton, PendingAttachmentChips } from '@/vault/ComposerAttachments';
import { useChat } from './ChatContext';

export function ChatComposer({ inputMaxHeightPx }: { inputMaxHeightPx?: number | null }) {
  const { t } = useLocale();
  const chat = useChat();
  const [text, setText] = useState('');
  const box = useRef<HTMLTextAreaElement>(null);
  const {
    registerComposerFocusHandler,
    registerComposerPrefillHandler,
    registerComposerClearHandler,
  } = chat;

  useEffect(() => {
    registerComposerFocusHandler(() => box.current?.focus());
    registerComposerPrefillHandler((next) => setText(next));
    registerComposerClearHandler(() => setText(''));
    return () => {
      registerComposerFocusHandler(null);
      registerComposerPrefillHandler(null);
      registerComposerClearHandler(null);
    };
  }, [registerComposerFocusHandler, registerComposerPrefillHandler, registerComposerClearHandler]);

  const send = () => {
    if (text.trim() === '' || !storageReady) return;
    void chat.sendUserMessage(text);
  };
  const storageReady = chat.desktopStorageGate === 'n/a' || chat.desktopStorageGate === 'ready';

  return (
    <div className="quorvel-composer border-t p-3 pb-[max(12px,var(--app-sab,0px))]">
      <PendingAttachmentChips />
      <ComposerSearchControls />
      <AgentTeamComposerToggle composerText={text} />
      <div className="flex items-end gap-2">
        <div className="shrink-0">
          <ComposerAttachButton env={null} />
          <McpConnectorsMenu conversationId={chat.activeId} />
        </div>
        <textarea
          ref={box}
          aria-label={t('composer.placeholder')}
          data-testid="composer-input"
          disabled={!storageReady}
          value={text}
          onChange={(event) => setText(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && !event.shiftKey && !event.nativeEvent.isComposing) {
              event.preventDefault();
              send();
            }
          }}
          className="min-w-0 flex-1 resize-none rounded-md border border-input bg-transparent p-2 text-sm"
          style={inputMaxHeightPx ? { height: inputMaxHeightPx } : undefined}
          placeholder={t('composer.placeholder')}
        />
        <div className="flex shrink-0 flex-col gap-1">
          {chat.isSending && (
            <Button
              variant="outline"
              data-testid="composer-stop"
              aria-label={t('composer.stopAria')}
              onClick={chat.stopGeneration}
            >
              {t('composer.stopTitle')}
            </Button>
          )}
          <Button
            data-testid="composer-send"
            aria-label={chat.isSending ? t('composer.queueAria') : t('composer.sendAria')}
            aria-disabled={!storageReady || text.trim() === ''}
            onClick={send}
          >
            {t('composer.sendShort')}
          </Button>
        </div>
      </div>
    </div>
  );
}
