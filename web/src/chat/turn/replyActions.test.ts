import { describe, expect, it } from 'vitest';
import { translate } from '@/locales/i18n';
import type { ChatMessage } from './chatStore';
import {
  continueAssistantMessage,
  regenerateAssistantMessage,
  removeAssistantMessage,
  removeConversationRound,
  type ReplyActionContext,
} from './replyActions';
import { userMessageContent } from './modelMessages';
import { createTurnHarness, storedMessages, type TurnHarness } from './turnTestHarness';

function actions(
  h: TurnHarness,
  streaming: string | null = null,
): ReplyActionContext & { alerts: string[] } {
  const alerts: string[] = [];
  let shown: ChatMessage[] = [];
  return {
    alerts,
    store: h.store,
    activeChatId: () => h.screen.active,
    isSending: () => h.runner.isSending,
    streamingChatId: () => streaming,
    shownMessages: () => shown,
    setShownMessages: (_id, messages) => {
      shown = messages;
    },
    reloadSummaries: () => Promise.resolve(),
    refresh: async (chatId) => {
      shown = await h.store.getMessages(chatId);
    },
    sendUserMessage: (text, options) => h.runner.sendUserMessage(text, options),
    continuePrompt: () => h.runner.continuePrompt(),
    now: () => h.env.now(),
    t: (key) => translate('en', key),
    alert: (title, body) => alerts.push(`${title}: ${body}`),
  };
}

async function chatWith(h: TurnHarness, contents: [string, string][]): Promise<ChatMessage[]> {
  const chat = await h.store.createChat('c1');
  h.screen.active = chat.id;
  let t = 1000;
  for (const [role, content] of contents)
    await h.store.addMessage(chat.id, { role: role as 'user', content, timestamp: (t += 1000) });
  return h.store.getMessages(chat.id);
}

describe('reply actions', () => {
  it('regenerate re-sends only the body and places the new reply between its prompt and the next message', async () => {
    const h = createTurnHarness();
    const withMeta = userMessageContent('Question one', {
      attachments: [{ fileId: 'f', fileName: 'a.txt' }],
    });
    const [prompt, old, next] = await chatWith(h, [
      ['user', withMeta],
      ['assistant', 'Old answer.'],
      ['user', 'Later question'],
      ['assistant', 'Later answer.'],
    ]);
    h.scripts.push([{ delta: 'New answer.' }]);
    await regenerateAssistantMessage(actions(h), old!.id);
    const messages = await storedMessages(h);
    expect(messages.map((m) => m.content)).toEqual([
      withMeta,
      'New answer.',
      'Later question',
      'Later answer.',
    ]);
    expect(messages[1]!.timestamp).toBeGreaterThan(prompt!.timestamp);
    expect(messages[1]!.timestamp).toBeLessThan(next!.timestamp);
    expect(String(h.requests[0]!.messages.at(-1)!.content)).toMatch(/Question one$/);
  });

  it('continue adds the prompt after a cut reply and runs a turn without search; a finished reply is left alone', async () => {
    const h = createTurnHarness({
      searchPlan: async () => {
        throw new Error('no search for a continue');
      },
    });
    const [, cut] = await chatWith(h, [
      ['user', 'Write'],
      ['assistant', 'This reply is long enough to count and it stops with the'],
    ]);
    h.scripts.push([{ delta: 'rest of it.' }]);
    await continueAssistantMessage(actions(h), cut!.id);
    const messages = await storedMessages(h);
    expect(messages.map((m) => m.role)).toEqual(['user', 'assistant', 'user', 'assistant']);
    expect(messages[2]!.content).toBe(h.runner.continuePrompt());
    expect(messages[3]!.content).toBe('rest of it.');
    await continueAssistantMessage(actions(h), messages[3]!.id);
    expect(await storedMessages(h)).toHaveLength(4);
  });

  it('removing a round without a user message before it removes the reply alone', async () => {
    const h = createTurnHarness();
    const [reply, user, second] = await chatWith(h, [
      ['assistant', 'Welcome.'],
      ['user', 'Hi'],
      ['assistant', 'Hello.'],
    ]);
    const ctx = actions(h);
    await ctx.refresh('c1');
    await removeConversationRound(ctx, 'c1', reply!.id);
    expect((await storedMessages(h)).map((m) => m.id)).toEqual([user!.id, second!.id]);
    await removeConversationRound(ctx, 'c1', second!.id.toUpperCase());
    expect(await storedMessages(h)).toEqual([]);
  });

  it('refuses while the chat streams and for messages that are not replies, restoring the screen on a store failure', async () => {
    const h = createTurnHarness();
    const [user, reply] = await chatWith(h, [
      ['user', 'Hi'],
      ['assistant', 'Hello.'],
    ]);
    const streaming = actions(h, 'c1');
    await removeAssistantMessage(streaming, 'c1', reply!.id);
    expect(streaming.alerts).toEqual([
      'Could not remove response: The assistant is still generating a reply.'.replace(
        /:.*/,
        `: ${translate('en', 'chat.error.generatingReply')}`,
      ),
    ]);
    const ctx = actions(h);
    await ctx.refresh('c1');
    await removeAssistantMessage(ctx, 'c1', user!.id);
    expect(ctx.alerts[0]).toBe(
      `Could not remove response: ${translate('en', 'chat.error.assistantNotFound')}`,
    );
    h.store.failNext.deleteMessageRange = new Error('disk full');
    await removeAssistantMessage(ctx, 'c1', reply!.id);
    expect(ctx.alerts[1]).toBe('Could not remove response: disk full');
    expect(ctx.shownMessages().map((m) => m.id)).toEqual([user!.id, reply!.id]);
  });
});
