// A plain transcript of the active chat: each message with its role, the streaming reply as it
// grows, the status line, the alerts of the chat state, and the reply actions. The full
// message list (markdown, thinking, sources, attachments) replaces the bodies later.
import { AgentTeamDetailView } from '@/agents/AgentTeamDetailView';
import { Button } from '@/kit/Button';
import { ScrollArea } from '@/kit/ScrollArea';
import { useLocale } from '@/locales/LocaleContext';
import { useChat } from './ChatContext';
import { readAssistantMeta } from './assistantMeta';
import { userMessageBody } from './turn/modelMessages';
import { canContinueReply } from './turn/replyRepair';

export function ChatTranscriptView() {
  const { t } = useLocale();
  const chat = useChat();
  const streamingHere = chat.isSending && chat.streamingChatId === chat.activeId;
  return (
    <ScrollArea className="min-h-0 flex-1" data-testid="chat-transcript">
      <div className="mx-auto flex max-w-3xl flex-col gap-3 p-4">
        {chat.alerts.map((alert) => (
          <div
            key={alert.id}
            role="alert"
            data-testid="chat-alert"
            className="rounded-md border border-destructive/40 bg-destructive/10 p-3 text-sm"
          >
            <div className="font-medium">{alert.title}</div>
            {alert.body && <div className="whitespace-pre-wrap break-words">{alert.body}</div>}
            <Button variant="ghost" size="sm" onClick={() => chat.dismissAlert(alert.id)}>
              {t('common.close')}
            </Button>
          </div>
        ))}
        {chat.messages.length === 0 && (
          <div className="py-16 text-center" data-testid="chat-welcome">
            <h2 className="text-xl font-semibold">{t('chat.welcomeTitle')}</h2>
          </div>
        )}
        {chat.messages.map((message) => {
          const live = streamingHere && message.id === chat.streamingAssistantMessageId;
          const isUser = message.role === 'user';
          const assistant = isUser ? null : readAssistantMeta(message.content);
          const body = assistant ? assistant.body : userMessageBody(message.content);
          return (
            <article
              key={message.id}
              data-testid="chat-message"
              data-role={message.role}
              data-message-id={message.id}
              data-streaming={live ? 'true' : 'false'}
              className={isUser ? 'self-end rounded-lg bg-muted px-3 py-2' : 'rounded-lg px-3 py-2'}
            >
              <div className="text-xs text-muted-foreground">
                {isUser ? t('chat.you') : t('chat.assistantName')}
              </div>
              <div data-testid="chat-message-body" className="whitespace-pre-wrap break-words">
                {body === '' && live ? t('chat.preparingReply') : body}
              </div>
              {assistant?.meta.agentTeamDetail && (
                <AgentTeamDetailView detail={assistant.meta.agentTeamDetail} />
              )}
              {!isUser && !chat.isSending && chat.activeId && (
                <div className="mt-1 flex gap-1">
                  <Button
                    variant="ghost"
                    size="sm"
                    data-testid="regenerate-reply"
                    onClick={() => chat.regenerateAssistantMessage(message.id)}
                  >
                    {t('chat.regenerate')}
                  </Button>
                  {canContinueReply(message.content) && (
                    <Button
                      variant="ghost"
                      size="sm"
                      data-testid="continue-reply"
                      onClick={() => chat.continueAssistantMessage(message.id)}
                    >
                      {t('chat.continue')}
                    </Button>
                  )}
                  <Button
                    variant="ghost"
                    size="sm"
                    data-testid="remove-reply"
                    onClick={() => chat.removeAssistantMessage(chat.activeId!, message.id)}
                  >
                    {t('chat.removeResponse')}
                  </Button>
                </div>
              )}
            </article>
          );
        })}
        {chat.sendStatus && (
          <div data-testid="send-status" className="text-sm text-muted-foreground">
            {chat.sendStatus}
          </div>
        )}
      </div>
    </ScrollArea>
  );
}
