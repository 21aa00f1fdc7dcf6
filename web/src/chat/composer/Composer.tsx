// The composer under the message list: the message box with its keys and slash commands, Send
// and Stop, and the regions where other features mount their controls (composerMounts.tsx, whose
// script, with the slash commands and their list, joins once the first screen has been drawn).
// Every send goes through the chat state's `sendUserMessage`, which queues while a turn runs.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { logDiagnostic } from '@/diagnostics/diagnosticsLog';
import { Button } from '@/kit/Button';
import { mergeClassNames } from '@/kit/mergeClassNames';
import { NARROW_LAYOUT_QUERY, useMediaQuery } from '@/kit/useMediaQuery';
import { useLocale } from '@/locales/LocaleContext';
import { carriesLocalFiles, dragMayHoldAcceptedFile } from '@/vault/acceptedAttachments';
import { usePendingAttachments } from '@/vault/composerAttachmentStore';
import { useChatActions, useChatState } from '../state/ChatStateContext';
import { useActiveChatId } from '../state/conversationsSlice';
import { useIsSending } from '../state/runSlice';
import { useDesktopStorageGate, useIsDesktop } from '../state/storageSlice';
import { PartUnavailable, useModuleAfterFirstScreen } from '@/kit/afterFirstScreen';
import { composerMountsCode, type ComposerMountsCode } from './composerMountsAfterFirstScreen';
import { COMPOSER_REGIONS, type ComposerRegion, type ComposerSlotProps } from './composerSlots';
import { isComposingKey } from './composerKeys';
import { UnsentDraftNote } from './UnsentDraftNote';
import { syncViewportNow } from '@/kit/viewport/viewportKeyboard';

/** The message box sizes itself between these heights off the desktop. */
export const AUTOSIZE_MIN_PX = 36;
export const AUTOSIZE_MAX_PX = 100;

function Region({
  name,
  slot,
  mounts,
}: {
  name: ComposerRegion;
  slot: ComposerSlotProps;
  mounts: ComposerMountsCode | null;
}) {
  const mounted = mounts?.composerMounts[name] ?? [];
  if (mounted.length === 0) return null;
  const inline = name === 'inputStart' || name === 'toolbar';
  return (
    <div
      data-composer-region={name}
      className={mergeClassNames(
        'empty:hidden',
        inline ? 'flex flex-wrap items-center gap-1' : 'flex flex-col gap-1',
      )}
    >
      {mounted.map((Mounted, index) => (
        <Mounted key={index} {...slot} />
      ))}
    </div>
  );
}

export function Composer({ inputHeightPx }: { inputHeightPx?: number | null }) {
  const { t } = useLocale();
  const chat = useChatActions();
  const clearUnsentNote = useChatState((state) => state.putUnsentDraftNotice);
  const isSending = useIsSending();
  const activeId = useActiveChatId();
  const storageGate = useDesktopStorageGate();
  const isDesktop = useIsDesktop();
  const narrow = useMediaQuery(NARROW_LAYOUT_QUERY);
  const attachments = usePendingAttachments();
  const {
    module: mounts,
    failed: mountsFailed,
    retry: retryMounts,
  } = useModuleAfterFirstScreen(composerMountsCode);
  const [draft, setDraft] = useState('');
  const [highlight, setHighlight] = useState(0);
  const [composing, setComposing] = useState(false);
  const [dragDepth, setDragDepth] = useState(0);
  // An unknown slash command is refused next to the box; the draft stays for the user to mend.
  const [refusedCommand, setRefusedCommand] = useState<string | null>(null);
  const box = useRef<HTMLTextAreaElement>(null);
  const form = useRef<HTMLFormElement>(null);
  // The text of a send in flight: the turn's "clear the composer" only empties a draft that
  // still holds it, so text typed while the send is being decided stays.
  const submitted = useRef<string | null>(null);
  const {
    registerComposerFocusHandler,
    registerComposerPrefillHandler,
    registerComposerClearHandler,
    pinTranscriptToBottom,
  } = chat;

  const focusInput = useCallback(() => box.current?.focus({ preventScroll: true }), []);

  useEffect(() => {
    registerComposerFocusHandler(focusInput);
    registerComposerPrefillHandler((next, mode) => {
      // A send given back goes before what was typed since, so neither is lost.
      setDraft((current) =>
        mode === 'giveBack' && current.trim() !== '' && current.trim() !== next
          ? `${next}\n\n${current}`
          : next,
      );
      queueMicrotask(focusInput);
    });
    registerComposerClearHandler(() => {
      const sent = submitted.current;
      setDraft((current) => (sent === null || current.trim() === sent ? '' : current));
    });
    return () => {
      registerComposerFocusHandler(null);
      registerComposerPrefillHandler(null);
      registerComposerClearHandler(null);
    };
  }, [
    focusInput,
    registerComposerFocusHandler,
    registerComposerPrefillHandler,
    registerComposerClearHandler,
  ]);

  const storageReady = storageGate === 'n/a' || storageGate === 'ready';
  const hasContent = draft.trim() !== '' || attachments.length > 0;
  // The slash commands come with the mounted controls; a command sent sooner waits for them.
  const slash = mounts?.slashCommands ?? null;
  const listOpen = slash?.isSlashListOpen(draft) ?? false;
  const entries = useMemo(
    () => (slash && listOpen ? slash.filterSlashEntries(draft) : []),
    [slash, draft, listOpen],
  );
  const showList = listOpen && entries.length > 0;

  // The highlight returns to the first entry whenever the draft or the entries change.
  useEffect(() => setHighlight(0), [draft, entries.length]);

  // Off the desktop the box follows its content between the two heights.
  const autosize = !isDesktop;
  useEffect(() => {
    const element = box.current;
    if (!autosize || !element) return;
    element.style.height = 'auto';
    const height = Math.min(Math.max(element.scrollHeight, AUTOSIZE_MIN_PX), AUTOSIZE_MAX_PX);
    element.style.height = `${height}px`;
    element.style.overflowY = element.scrollHeight > AUTOSIZE_MAX_PX ? 'auto' : 'hidden';
  }, [autosize, draft]);

  const runSlashCommand = (text: string, code: ComposerMountsCode) => {
    const command = code.slashCommands.parseSlashCommand(text);
    if (!command) return;
    if (command.kind === 'unknown') {
      logDiagnostic('error', t('slash.unknownCommand'), text);
      setRefusedCommand(text);
      return;
    }
    if (command.kind === 'empty' || command.question === '') {
      chat.openHelpSheet({ mode: 'quick' });
    } else {
      chat.openHelpSheet({ mode: 'ask', question: command.question });
    }
    setDraft('');
  };

  const submit = () => {
    const text = draft.trim();
    if (text === '' && attachments.length === 0) return;
    if (!storageReady) return;
    if (text.startsWith('/')) {
      const loaded = composerMountsCode.loaded();
      if (loaded) runSlashCommand(text, loaded);
      else
        void composerMountsCode.load().then(
          (code) => runSlashCommand(text, code),
          (error: unknown) => console.warn('loading the slash commands failed', error),
        );
      return;
    }
    submitted.current = text;
    clearUnsentNote(false);
    void chat.sendUserMessage(text).then(
      (took) => {
        if (submitted.current === text) submitted.current = null;
        if (took) setDraft((current) => (current.trim() === text ? '' : current));
      },
      () => {
        if (submitted.current === text) submitted.current = null;
      },
    );
  };

  const takeEntry = (index: number) => {
    const entry = entries[index];
    if (!entry) return;
    setDraft(entry.text);
    setHighlight(0);
    queueMicrotask(focusInput);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Enter' && !event.shiftKey && (composing || isComposingKey(event))) return;
    if (showList) {
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        const step = event.key === 'ArrowDown' ? 1 : -1;
        setHighlight((current) => (current + step + entries.length) % entries.length);
        return;
      }
      if (event.key === 'Escape') {
        event.preventDefault();
        setDraft('');
        return;
      }
      if (event.key === 'Tab' || (event.key === 'Enter' && !event.shiftKey && !isSending)) {
        event.preventDefault();
        // Enter takes an entry only when it completes the draft; otherwise the draft goes as
        // typed. Tab is the explicit choice of the highlighted entry.
        const entry = entries[highlight];
        const take =
          event.key === 'Tab' || (entry !== undefined && !!slash?.completesDraft(entry, draft));
        // "/" alone is complete too (it opens the manual), but there the list is the choice
        // being made: an entry that waits for a question is taken, one that runs as is runs.
        const complete =
          !!slash?.isCompleteSlashCommand(draft) &&
          (!slash.isBareSlash(draft) ||
            (event.key !== 'Tab' && (entry === undefined || slash.runsAsIs(entry))));
        if (complete || !take) form.current?.requestSubmit();
        else takeEntry(highlight);
        return;
      }
    }
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      if (!hasContent) return;
      if (isSending) submit();
      else form.current?.requestSubmit();
    }
  };

  const receiveFiles = (files: File[], fromPaste: boolean): boolean => {
    if (files.length === 0) return false;
    const slotFiles = fromPaste ? files.filter((file) => file.type.startsWith('image/')) : files;
    if (slotFiles.length === 0) return false;
    const chatId = activeId;
    if (mounts) return mounts.composerFileReceivers.some((receive) => receive(slotFiles, chatId));
    // Files that come before the controls' script are handed over once it is there.
    void composerMountsCode
      .load()
      .then((code) => code.composerFileReceivers.some((receive) => receive(slotFiles, chatId)))
      .catch(() => undefined);
    return true;
  };

  const slot: ComposerSlotProps = {
    chatId: activeId,
    draft,
    isSending: isSending,
    focusInput,
  };
  const dropping = dragDepth > 0;
  const fixedHeight = inputHeightPx && !narrow ? inputHeightPx : null;

  return (
    <form
      ref={form}
      data-testid="composer"
      className="quorvel-composer flex flex-col gap-2 border-t p-3 pb-[max(12px,var(--app-sab,0px))]"
      onSubmit={(event) => {
        event.preventDefault();
        submit();
      }}
    >
      {COMPOSER_REGIONS.slice(0, 3).map((name) => (
        <Region key={name} name={name} slot={slot} mounts={mounts} />
      ))}
      <UnsentDraftNote />
      <div
        data-testid="composer-input-row"
        className={mergeClassNames(
          'relative flex items-end gap-2 rounded-md',
          dropping && 'outline outline-2 outline-primary',
        )}
        onDragEnter={(event) => {
          // Lit only for a drag that may bring a file the composer takes.
          const receivers = mounts?.composerFileReceivers.length ?? 1;
          if (receivers === 0 || !dragMayHoldAcceptedFile(event.dataTransfer)) return;
          event.preventDefault();
          setDragDepth((depth) => depth + 1);
        }}
        onDragOver={(event) => {
          if (!dropping) return;
          event.preventDefault();
          event.dataTransfer.dropEffect = 'copy';
        }}
        onDragLeave={() => setDragDepth((depth) => Math.max(0, depth - 1))}
        onDrop={(event) => {
          // A dropped file is attached, never written into the message: the text box would
          // otherwise insert its local address ("file:///…"), which would go to the engine.
          if (carriesLocalFiles(event.dataTransfer)) event.preventDefault();
          if (!dropping) return;
          event.preventDefault();
          setDragDepth(0);
          receiveFiles([...event.dataTransfer.files], false);
        }}
      >
        <Region name="inputStart" slot={slot} mounts={mounts} />
        <div className="relative min-w-0 flex-1">
          {showList && mounts && (
            <mounts.SlashCommandList
              entries={entries}
              highlight={highlight}
              onHighlight={setHighlight}
              onTake={takeEntry}
            />
          )}
          <textarea
            ref={box}
            aria-label={t('composer.placeholder')}
            data-testid="composer-input"
            disabled={!storageReady}
            value={draft}
            rows={1}
            onChange={(event) => {
              setDraft(event.target.value);
              setRefusedCommand(null);
            }}
            onKeyDown={onKeyDown}
            onCompositionStart={() => setComposing(true)}
            onCompositionEnd={() => setComposing(false)}
            onFocus={() => {
              // The keyboard may be coming up: publish the viewport now and after it moved.
              syncViewportNow();
              pinTranscriptToBottom();
              requestAnimationFrame(() => {
                syncViewportNow();
                pinTranscriptToBottom();
              });
            }}
            onPaste={(event) => {
              if (receiveFiles([...event.clipboardData.files], true)) event.preventDefault();
            }}
            aria-controls={showList ? 'composer-slash-list' : undefined}
            aria-activedescendant={showList ? `composer-slash-${highlight}` : undefined}
            className={mergeClassNames(
              'block w-full resize-none rounded-md border border-input bg-transparent p-2 text-sm',
              !autosize && !fixedHeight && 'min-h-[3.25rem] max-h-[min(40vh,11rem)]',
            )}
            style={fixedHeight ? { height: fixedHeight } : undefined}
            placeholder={t('composer.placeholder')}
          />
        </div>
        <div className="flex shrink-0 flex-col gap-1">
          {isSending && (
            <Button
              type="button"
              variant="outline"
              data-testid="composer-stop"
              aria-label={t('composer.stopAria')}
              title={t('composer.stopTitle')}
              onClick={chat.stopGeneration}
            >
              {t('composer.stopTitle')}
            </Button>
          )}
          {(!narrow || hasContent) && (
            <Button
              type="submit"
              data-testid="composer-send"
              disabled={!storageReady || !hasContent}
              aria-label={isSending ? t('composer.queueAria') : t('composer.sendAria')}
              title={isSending ? t('composer.queueTitle') : t('composer.sendTitle')}
            >
              {t('composer.sendShort')}
            </Button>
          )}
        </div>
        {dropping && (
          <div className="pointer-events-none absolute inset-0 flex items-center justify-center rounded-md bg-background/80 text-sm">
            {t('composer.dropFilesHint')}
          </div>
        )}
      </div>
      {refusedCommand !== null && (
        <p role="alert" data-testid="composer-slash-refusal" className="text-xs text-destructive">
          {t('slash.unknownCommand')}
        </p>
      )}
      <Region name="toolbar" slot={slot} mounts={mounts} />
      <Region name="options" slot={slot} mounts={mounts} />
      {mountsFailed && <PartUnavailable retry={retryMounts} />}
      {!narrow && (
        <p className="hidden text-center text-xs text-muted-foreground sm:block">
          {t('composer.footerHint')}
        </p>
      )}
    </form>
  );
}
