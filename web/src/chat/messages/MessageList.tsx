// The open chat's transcript above the composer: the alerts of the chat state, the welcome card
// or the starter chips, each message with its actions, the status area with the send queue,
// and the scroll behaviour (the list follows the newest content while pinned to its end).
import { ArrowDown } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { Button } from '@/kit/Button';
import { ConfirmDialog } from '@/kit/modalPromptsOnFirstUse';
import { whenPageIdle } from '@/kit/pageIdle';
import { preloadMarkdown } from '@/kit/markdown/SafeMarkdown';
import { useLocale } from '@/locales/LocaleContext';
import { useChatTranscript } from '../ChatContext';
import { useChatActions, useChatState } from '../state/ChatStateContext';
import { useChatAlerts } from '../state/alertsSlice';
import { useActiveChatId } from '../state/conversationsSlice';
import { useLocalInferenceMode } from '../state/modelsSlice';
import { useRunView } from '../state/runSlice';
import { useIsDesktop } from '../state/storageSlice';
import { PartUnavailable, useModuleAfterFirstScreen } from '@/kit/afterFirstScreen';
import type { MessageActions, RemovalKind } from './messageActions';
import type { QueueOperations } from './QueueEditor';
import { statusAreaShown } from './statusArea';
import { transcriptMessagesCode } from './transcriptMessagesAfterFirstScreen';
import { FailureRecord } from './FailureRecord';
import { WelcomeCard } from './WelcomeCard';
import { isPinnedDistance, newestUserMessageId } from './scrollPinning';
import { attachTouchScrollKeyboardDismiss } from '@/kit/viewport/viewportKeyboard';

export const OTHER_CHAT_STREAMING_TEXT =
  'A reply is still generating in another conversation. You can keep typing here; new messages queue until the pipeline is free.';

const MINUTE_MS = 60_000;
/** A scroll this soon after a touch closes the soft keyboard. */
export const TOUCH_SCROLL_WINDOW_MS = 450;

/** The current minute, ticking while the list is shown (relative times follow it). */
function useMinute(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), MINUTE_MS);
    return () => clearInterval(timer);
  }, []);
  return now;
}

export function MessageList() {
  const { t } = useLocale();
  const chat = useChatActions();
  const run = useRunView();
  const alerts = useChatAlerts();
  const isDesktop = useIsDesktop();
  const arbelloEnabled = useChatState((state) => state.arbelloEnabled);
  const localMode = useLocalInferenceMode();
  const now = useMinute();
  const scroller = useRef<HTMLDivElement>(null);
  // The drawn messages follow the scroller from the render after it is there.
  const [scrollElement, setScrollElement] = useState<HTMLDivElement | null>(null);
  const holdScroller = useCallback((node: HTMLDivElement | null) => {
    scroller.current = node;
    setScrollElement(node);
  }, []);
  const content = useRef<HTMLDivElement>(null);
  const pinnedRef = useRef(true);
  const [pinned, setPinnedState] = useState(true);
  const selfScroll = useRef(0);
  const seenUserId = useRef<string | null>(null);
  const lastTouch = useRef(-Infinity);
  const [removal, setRemoval] = useState<{ kind: RemovalKind; id: string } | null>(null);
  const { activeMessages: messages } = useChatTranscript();
  const activeId = useActiveChatId();

  const setPinned = useCallback((value: boolean) => {
    pinnedRef.current = value;
    setPinnedState(value);
  }, []);

  const jumpToEnd = useCallback(() => {
    const element = scroller.current;
    if (!element) return;
    // The list's own jumps are told apart from the user's scrolling for two frames.
    selfScroll.current += 1;
    element.scrollTop = element.scrollHeight;
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        selfScroll.current -= 1;
      }),
    );
  }, []);

  const pinToEnd = useCallback(() => {
    setPinned(true);
    jumpToEnd();
  }, [jumpToEnd, setPinned]);

  const { registerTranscriptPinHandler } = chat;
  useEffect(() => {
    registerTranscriptPinHandler(pinToEnd);
    return () => registerTranscriptPinHandler(null);
  }, [registerTranscriptPinHandler, pinToEnd]);

  useEffect(() => whenPageIdle(preloadMarkdown), []);

  // Scrolling the transcript by touch puts the on-screen keyboard away; the list's own jumps
  // to the end do not.
  useEffect(() => {
    const element = scroller.current;
    if (!element) return undefined;
    return attachTouchScrollKeyboardDismiss(element, {
      shouldIgnoreScroll: () => selfScroll.current > 0,
    });
  }, []);

  // A new open chat starts pinned at its end; so does a new user message.
  useLayoutEffect(() => {
    setPinned(true);
    jumpToEnd();
  }, [activeId, setPinned, jumpToEnd]);
  const newestUser = newestUserMessageId(messages);
  useLayoutEffect(() => {
    if (newestUser !== null && newestUser !== seenUserId.current) {
      setPinned(true);
      jumpToEnd();
    }
    seenUserId.current = newestUser;
  }, [newestUser, setPinned, jumpToEnd]);

  // After other changes a pinned list shows its end at the next frame, once however many
  // renders came before it: measuring the end in each render forced a layout per render (a
  // streamed reply renders often). Growth of the content (images, the renderer arriving, the
  // streamed text) keeps it there in the same frame, through the observer below.
  const endFrame = useRef(0);
  useLayoutEffect(() => {
    if (!pinnedRef.current || endFrame.current !== 0) return;
    endFrame.current = requestAnimationFrame(() => {
      endFrame.current = 0;
      if (pinnedRef.current) jumpToEnd();
    });
  });
  useEffect(() => () => cancelAnimationFrame(endFrame.current), []);
  useEffect(() => {
    const inner = content.current;
    if (!inner || typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(() => {
      if (pinnedRef.current) jumpToEnd();
    });
    observer.observe(inner);
    return () => observer.disconnect();
  }, [jumpToEnd]);

  const onScroll = () => {
    const element = scroller.current;
    if (!element) return;
    const distance = element.scrollHeight - element.scrollTop - element.clientHeight;
    const next = isPinnedDistance(distance);
    if (next !== pinnedRef.current) setPinned(next);
    // Off the desktop, the user's scrolling right after a touch puts the soft keyboard away.
    if (
      !isDesktop &&
      selfScroll.current === 0 &&
      Date.now() - lastTouch.current < TOUCH_SCROLL_WINDOW_MS
    ) {
      const focused = document.activeElement;
      if (focused instanceof HTMLElement && focused.dataset.testid === 'composer-input')
        focused.blur();
    }
  };

  // The chat's operations keep their identity, so the items' operations do too.
  const saveChatTurnAsSkill = chat.saveChatTurnAsSkill as
    typeof chat.saveChatTurnAsSkill | undefined;
  const suggestSaferWordingForGuard = chat.suggestSaferWordingForGuard as
    typeof chat.suggestSaferWordingForGuard | undefined;
  const itemActions = useMemo<MessageActions>(
    () => ({
      regenerate: (id) => chat.regenerateAssistantMessage(id),
      continueReply: (id) => chat.continueAssistantMessage(id),
      askRemoval: (kind, id) => setRemoval({ kind, id }),
      prefillComposer: (text) => chat.prefillComposer(text),
      sendFollowUp: (text) => void chat.sendUserMessage(text, { agentTeams: false }),
      saveAsSkill: arbelloEnabled && saveChatTurnAsSkill ? saveChatTurnAsSkill : null,
      // Screens without the chat state's rewording (tests, previews) offer no suggestion.
      suggestSaferWording: suggestSaferWordingForGuard
        ? (text: string, categories: string[]) =>
            suggestSaferWordingForGuard({ blockedUserText: text, categories })
        : null,
    }),
    [chat, arbelloEnabled, saveChatTurnAsSkill, suggestSaferWordingForGuard],
  );
  const queueOperations = useMemo<QueueOperations>(
    () => ({
      move: (id, direction) => chat.moveQueuedUserMessage(id, direction),
      update: (id, text) => chat.updateQueuedUserMessage(id, text),
      remove: (id) => chat.removeQueuedUserMessage(id),
    }),
    [chat],
  );

  const streamingHere = run.isSending && run.streamingChatId === activeId;
  const liveId = streamingHere ? run.streamingAssistantMessageId : null;
  // The streaming reply has its bubble in the list already.
  const liveShown = liveId !== null && messages.some((message) => message.id === liveId);
  const streamingElsewhere =
    run.isSending && run.streamingChatId !== null && run.streamingChatId !== activeId;
  const queued = run.queuedUserMessages;
  const showStatus = statusAreaShown({
    activeId,
    isSending: run.isSending,
    streamingChatId: run.streamingChatId,
    sendStatus: run.sendStatus,
    queuedCount: queued.length,
  });
  const noChat = activeId === null && queued.length === 0;
  const empty = messages.length === 0;
  const drawn = useModuleAfterFirstScreen(transcriptMessagesCode, !empty || showStatus);
  const drawing = drawn.module;

  const confirmRemoval = () => {
    const target = removal;
    setRemoval(null);
    if (!target || !activeId) return;
    if (target.kind === 'response') chat.removeAssistantMessage(activeId, target.id);
    else chat.removeConversationRound(activeId, target.id);
  };

  return (
    <div className="relative flex min-h-0 flex-1 flex-col">
      <div
        ref={holdScroller}
        data-testid="chat-transcript"
        className="native-scroll-y relative min-h-0 flex-1 overflow-y-auto"
        onScroll={onScroll}
        onTouchStart={() => (lastTouch.current = Date.now())}
        onTouchMove={() => (lastTouch.current = Date.now())}
      >
        <div
          ref={content}
          className={
            'mx-auto flex min-h-full w-full max-w-[56rem] flex-col gap-4 p-4' +
            (empty ? ' justify-center' : '')
          }
        >
          {alerts.map((alert) => (
            <div
              key={alert.id}
              role="alert"
              data-testid="chat-alert"
              className="rounded-md border border-destructive/40 bg-destructive/10 p-3 text-sm"
            >
              <div className="font-medium">{alert.title}</div>
              {alert.body && (
                <div className="whitespace-pre-wrap break-words">
                  <FailureRecord text={alert.body} />
                </div>
              )}
              <Button variant="ghost" size="sm" onClick={() => chat.dismissAlert(alert.id)}>
                {t('common.close')}
              </Button>
            </div>
          ))}
          {empty && (noChat || (!run.isSending && queued.length === 0)) && (
            <WelcomeCard
              showCard={noChat}
              showChips={!run.isSending && queued.length === 0}
              local={localMode}
              onChip={(text) => void chat.sendUserMessage(text)}
            />
          )}
          {streamingElsewhere && (
            <p data-testid="other-chat-streaming" className="text-sm text-muted-foreground">
              {OTHER_CHAT_STREAMING_TEXT}
            </p>
          )}
          {drawing ? (
            <drawing.TranscriptMessages
              messages={messages}
              liveId={liveId}
              actions={itemActions}
              now={now}
              scroller={scrollElement}
            />
          ) : (
            !empty &&
            (drawn.failed ? (
              <PartUnavailable retry={drawn.retry} />
            ) : (
              <p data-testid="transcript-loading" className="text-sm text-muted-foreground">
                {t('chat.loadingMessages')}
              </p>
            ))
          )}
          {showStatus && (
            <section data-testid="chat-status-area" className="flex flex-col gap-2">
              {run.sendStatus && (
                <div
                  data-testid="send-status"
                  title={run.sendStatus}
                  className="truncate text-sm text-muted-foreground"
                >
                  {run.sendStatus}
                </div>
              )}
              {drawing && <drawing.TurnProgressChips />}
              {/* Once the reply's own bubble is there it says "Writing a reply…" itself. */}
              {!run.sendStatus && streamingHere && !liveShown && (
                <div className="text-sm text-muted-foreground">{t('chat.preparingReply')}</div>
              )}
              {drawing ? (
                <drawing.QueueEditor queue={queued} operations={queueOperations} />
              ) : (
                drawn.failed && empty && <PartUnavailable retry={drawn.retry} />
              )}
            </section>
          )}
        </div>
      </div>
      {!pinned && activeId !== null && (
        <Button
          type="button"
          variant="outline"
          size="sm"
          data-testid="follow-latest"
          aria-label={t('chat.resumeScroll')}
          className="absolute bottom-3 right-4 shadow-md"
          onClick={pinToEnd}
        >
          <ArrowDown className="mr-1 h-3.5 w-3.5" />
          {t('chat.followLatest')}
        </Button>
      )}
      <ConfirmDialog
        open={removal !== null}
        title={
          removal?.kind === 'round' ? t('chat.removeRoundTitle') : t('chat.removeResponseTitle')
        }
        message={
          removal?.kind === 'round' ? t('chat.removeRoundBody') : t('chat.removeResponseBody')
        }
        confirmLabel={t('chat.deleteConfirm')}
        cancelLabel={t('chat.cancel')}
        danger
        onConfirm={confirmRemoval}
        onCancel={() => setRemoval(null)}
      />
    </div>
  );
}
