// One message of the list: a scheduled-run card, or a bubble with its header, body and actions.
// Items are memoised on their own values, so a streaming reply re-renders only itself.
import { memo } from 'react';
import { AgentTeamDetailView } from '@/agents/AgentTeamDetailView';
import { ReplySources } from '@/search/ReplySources';
import { EditedImageResult } from '@/imageEdit/editedImageResultOnFirstUse';
import { SafeMarkdown } from '@/kit/markdown/SafeMarkdown';
import { mergeClassNames } from '@/kit/mergeClassNames';
import { formatRelativeTime } from '@/kit/timeTexts';
import { useLocale } from '@/locales/LocaleContext';
import type { ChatMessage } from '@/store/chatStore';
import { userMessageBody } from '../turn/modelMessages';
import type { ImageEditResultMeta } from '../reply/assistantMeta';
import { useChat } from '../ChatContext';
import { ReplyMarkdown } from '../citations/ReplyMarkdown';
import { UserMessageMeta } from '../userMeta/UserMessageMeta';
import { replySources } from '../citations/replyCitations';
import { FailureRecord } from './FailureRecord';
import { GuardActions } from './GuardActions';
import {
  assistantViewOf,
  failureTextOf,
  guardViewOf,
  isContinueAction,
  scheduledRunOf,
} from './messageView';
import type { MessageActions } from './messageActions';
import { ReplyActions, UserMessageActions } from './ReplyActions';
import { ReplyVerificationMarks } from './ReplyVerificationMarks';

export interface MessageItemProps {
  message: ChatMessage;
  /** The reply now streaming in the open chat. */
  live: boolean;
  previousUserText: string | null;
  showFollowUps: boolean;
  actions: MessageActions;
  /** The current minute, for relative times. */
  now: number;
}

const NO_SOURCES: readonly never[] = [];

function MessageTime({ timestamp, now }: { timestamp: number; now: number }) {
  const { locale } = useLocale();
  return (
    <time dateTime={new Date(timestamp).toISOString()} className="text-xs text-muted-foreground">
      {formatRelativeTime(timestamp, Math.max(now, timestamp), locale)}
    </time>
  );
}

function ScheduledRunCard({
  message,
  title,
  body,
  now,
}: {
  message: ChatMessage;
  title: string;
  body: string;
  now: number;
}) {
  const { t } = useLocale();
  return (
    <article
      data-testid="chat-message"
      data-role={message.role}
      data-message-id={message.id}
      data-streaming="false"
      aria-label={t('schedule.resultCardName', { title })}
      className="quorvel-message rounded-lg border bg-muted/30 p-3"
    >
      <div className="text-xs font-medium uppercase text-muted-foreground">
        {t('schedule.resultCardLabel')}
      </div>
      <div className="font-medium">{title}</div>
      <div className="text-xs text-muted-foreground">
        {t('schedule.resultCardNote')} <MessageTime timestamp={message.timestamp} now={now} />
      </div>
      <div data-testid="chat-message-body" className="mt-2 text-sm">
        {body === '' ? (
          <p className="text-muted-foreground">{t('schedule.resultCardEmpty')}</p>
        ) : (
          <SafeMarkdown text={body} />
        )}
      </div>
    </article>
  );
}

/**
 * The app's own failure text: plain words, never drawn as Markdown (it may quote a server); a
 * record in another language than the page's follows a lead in the page's language.
 */
function FailureText({ answer }: { answer: string }) {
  const { t } = useLocale();
  const text = failureTextOf(answer).replace(/^—\s*/, '');
  return (
    <p data-testid="reply-failure" className="whitespace-pre-wrap break-words">
      <strong>{t('chat.replyFailedLabel')}</strong>
      {' — '}
      <FailureRecord text={text} lead={t('chat.replyFailedRecord')} />
    </p>
  );
}

function ThinkingDisclosure({ thinking, live }: { thinking: string; live: boolean }) {
  const { t } = useLocale();
  return (
    <details data-testid="chat-thinking" className="mb-2 rounded-md border px-2 py-1 text-sm">
      <summary className="cursor-pointer text-muted-foreground">{t('chat.thinkingLabel')}</summary>
      <SafeMarkdown text={thinking} streaming={live} className="mt-1 text-muted-foreground" />
    </details>
  );
}

/** The edited picture of a reply, while its chat is open. */
function ReplyImageEdit({ result }: { result: ImageEditResultMeta }) {
  const chatId = useChat().activeId;
  return chatId ? <EditedImageResult chatId={chatId} result={result} /> : null;
}

function MessageItemView({
  message,
  live,
  previousUserText,
  showFollowUps,
  actions,
  now,
}: MessageItemProps) {
  const { t } = useLocale();
  const isUser = message.role === 'user';

  if (!isUser) {
    const scheduled = scheduledRunOf(message.content);
    if (scheduled) return <ScheduledRunCard message={message} {...scheduled} now={now} />;
  }

  // Continue sends its instruction for the user; the list shows the action, not the words.
  if (isUser && isContinueAction(userMessageBody(message.content))) {
    return (
      <article
        data-testid="chat-message"
        data-role="user"
        data-kind="continue"
        data-message-id={message.id}
        className="quorvel-message flex items-baseline gap-2 self-end text-xs text-muted-foreground"
      >
        <span data-testid="continue-action">↪ {t('chat.continuedReply')}</span>
        <MessageTime timestamp={message.timestamp} now={now} />
      </article>
    );
  }

  const view = isUser ? null : assistantViewOf(message.content);
  const guard = view ? guardViewOf(view.meta, previousUserText) : null;
  const text = isUser ? userMessageBody(message.content) : view!.answer;
  const followUps = showFollowUps ? (view?.meta.followUpQuestions ?? []) : [];
  // Citations link once the reply is finished: no whole-reply scan per streamed frame.
  const sources = view && !live ? replySources(message.content, view.meta) : NO_SOURCES;

  return (
    <article
      data-testid="chat-message"
      data-role={message.role}
      data-message-id={message.id}
      data-streaming={live ? 'true' : 'false'}
      className={mergeClassNames(
        'quorvel-message flex max-w-[min(94%,44rem)] flex-col gap-1',
        isUser ? 'self-end items-end' : 'self-start',
      )}
    >
      <header className="flex items-baseline gap-2 text-xs">
        <span className="font-medium">{isUser ? t('chat.you') : t('chat.assistantName')}</span>
        <MessageTime timestamp={message.timestamp} now={now} />
      </header>
      {isUser && <UserMessageMeta content={message.content} />}
      <div
        className={mergeClassNames(
          'rounded-lg px-3 py-2 text-sm',
          isUser ? 'bg-muted' : 'bg-transparent',
        )}
      >
        {view && view.thinking !== '' && (
          <ThinkingDisclosure thinking={view.thinking} live={live} />
        )}
        <div data-testid="chat-message-body" className="min-w-0">
          {!isUser && text === '' && live ? (
            <span className="inline-flex items-center gap-2 text-muted-foreground">
              <span className="h-2 w-2 animate-pulse rounded-full bg-current" aria-hidden="true" />
              {t('chat.brewingReply')}
            </span>
          ) : view?.meta.appMessage === 'turn_failure' ? (
            <FailureText answer={text} />
          ) : view ? (
            <ReplyMarkdown answer={text} sources={sources} streaming={live} />
          ) : (
            <SafeMarkdown text={text} streaming={live} />
          )}
        </div>
      </div>
      {view && <ReplyVerificationMarks meta={view.meta} />}
      {view?.meta.imageEditResult && !live && <ReplyImageEdit result={view.meta.imageEditResult} />}
      {view && !live && <ReplySources answer={text} catalog={sources} />}
      {view?.meta.agentTeamDetail && <AgentTeamDetailView detail={view.meta.agentTeamDetail} />}
      {isUser && text !== '' && <UserMessageActions text={text} raw={text} />}
      {!isUser && guard && <GuardActions messageId={message.id} guard={guard} actions={actions} />}
      {!isUser && !guard && message.content !== '' && !live && (
        <ReplyActions
          messageId={message.id}
          content={message.content}
          meta={view!.meta}
          answer={text}
          previousUserText={previousUserText}
          actions={actions}
        />
      )}
      {followUps.length > 0 && (
        <div className="flex flex-wrap gap-1" data-testid="follow-ups">
          {followUps.map((question) => (
            <button
              key={question}
              type="button"
              className="rounded-full border px-3 py-1 text-xs hover:bg-muted"
              onClick={() => actions.sendFollowUp(question)}
            >
              {question}
            </button>
          ))}
        </div>
      )}
    </article>
  );
}

export const MessageItem = memo(MessageItemView);
