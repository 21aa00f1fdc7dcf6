import { describe, expect, it } from 'vitest';
import { outputLimitNotice, outputRepetitionNotice, outputTimeoutNotice } from '@/locales/i18n';
import { createMemoryChatStore } from '@/testing/memoryChatStore';
import { readAssistantMeta, withAssistantMeta } from '../reply/assistantMeta';
import {
  canContinueReply,
  classifyTruncation,
  finalizeAssistantMessage,
  interruptedReplyText,
  isContinuePrompt,
  isInterruptedReplyText,
  looksCutOff,
  markTimedOut,
  markTruncated,
  readRepairingInterruptedReplies,
  repairInterruptedReplies,
} from './replyRepair';

const LONG = 'This answer is certainly long enough to count as a real reply';

describe('looksCutOff', () => {
  it.each([
    ['', false],
    ['**Error** — something failed', false],
    [`${LONG} and ends with the`, true],
    [`${LONG}.`, false],
    [`${LONG}!"`, false],
    ['```js\nconst a = 1;', true],
    ['```js\nconst a = 1;\n```', false],
    [`${LONG}:\n\n\`\`\`js\nconst a = 1;\n\`\`\``, false],
    ['Short', false],
    ['A **bold start', true],
    ['- a list item with *one star', false],
    ['see [the link', true],
    [`${LONG}\n\n## A heading`, true],
    ['## Heading', false],
    [`${LONG} 因为`, true],
    [`${LONG}。`, false],
    [`${LONG} without a full stop`, true],
  ])('%j → %s', (content, expected) => {
    expect(looksCutOff(content)).toBe(expected);
  });
});

describe('truncation marks', () => {
  it('classifies by metadata, notices, then the cut-off test', () => {
    expect(
      classifyTruncation(
        withAssistantMeta('Done.', { outputTruncated: true, truncationReason: 'timeout' }),
      ),
    ).toBe('timeout');
    expect(classifyTruncation(`${LONG}.${outputLimitNotice('en')}`)).toBe('length');
    expect(classifyTruncation(`${LONG}.${outputRepetitionNotice('zh-CN')}`)).toBe('repetition');
    expect(classifyTruncation(`${LONG} and the`)).toBe('length');
    expect(classifyTruncation(`${LONG}.`)).toBeNull();
  });

  it('markTruncated writes the reason once and leaves error replies alone', () => {
    const marked = markTruncated(`${LONG}.${outputRepetitionNotice('en')}`);
    expect(readAssistantMeta(marked).meta).toMatchObject({
      outputTruncated: true,
      truncationReason: 'repetition',
    });
    expect(markTruncated(marked)).toBe(marked);
    expect(markTruncated('**Error** — no')).toBe('**Error** — no');
  });

  it('markTimedOut appends the notice once', () => {
    const once = markTimedOut('partial', withAssistantMeta, 'en');
    expect(readAssistantMeta(once).body).toBe(`partial${outputTimeoutNotice('en')}`);
    const twice = markTimedOut(readAssistantMeta(once).body, withAssistantMeta, 'en');
    expect(readAssistantMeta(twice).body).toBe(readAssistantMeta(once).body);
  });

  it('continue rules', () => {
    expect(canContinueReply(`${LONG}.`)).toBe(false);
    expect(canContinueReply(`${LONG} and`)).toBe(true);
    expect(
      isContinuePrompt(
        'Continue your previous reply from exactly where you stopped. Do not repeat any text you already wrote.',
      ),
    ).toBe(true);
    expect(isContinuePrompt('请从停下的地方继续')).toBe(true);
    expect(isContinuePrompt('continue')).toBe(false);
  });
});

describe('interrupted replies', () => {
  it('repairs every blank assistant message and nothing else', async () => {
    const store = createMemoryChatStore();
    const chat = await store.createChat('c');
    await store.addMessage(chat.id, { role: 'user', content: 'hi', timestamp: 1 });
    const blank = await store.addMessage(chat.id, {
      role: 'assistant',
      content: '  ',
      timestamp: 2,
    });
    const full = await store.addMessage(chat.id, {
      role: 'assistant',
      content: 'done',
      timestamp: 3,
    });
    expect(await repairInterruptedReplies(store, chat.id, 'en')).toBe(true);
    const messages = await store.getMessages(chat.id);
    expect(messages.find((m) => m.id === blank.id)!.content).toBe(interruptedReplyText('en'));
    expect(messages.find((m) => m.id === full.id)!.content).toBe('done');
    expect(isInterruptedReplyText(interruptedReplyText('zh-CN'))).toBe(true);
    expect(await repairInterruptedReplies(store, chat.id, 'en')).toBe(false);
  });

  it('opening a chat reads it once and shows the repaired replies as stored', async () => {
    const store = createMemoryChatStore();
    const chat = await store.createChat('c');
    await store.addMessage(chat.id, { role: 'user', content: 'hi', timestamp: 1 });
    await store.addMessage(chat.id, { role: 'assistant', content: '', timestamp: 2 });
    let reads = 0;
    const counted = {
      getMessages: (id: string) => {
        reads += 1;
        return store.getMessages(id);
      },
      updateMessageContent: store.updateMessageContent.bind(store),
    };
    const { messages, changed } = await readRepairingInterruptedReplies(counted, chat.id, 'en');
    expect(reads).toBe(1);
    expect(changed).toBe(true);
    expect(messages).toEqual(await store.getMessages(chat.id));
  });

  it.each([
    ['stored text is kept', 'stored', 'streamed', false, 'stored'],
    ['streamed text when the store has none', '', 'streamed', false, 'streamed'],
    ['streamed text when the last write failed', '', 'streamed', true, 'streamed'],
    ['the interrupted text when nothing came', '', '', false, interruptedReplyText('en')],
  ])('finalize: %s', async (_name, stored, streamed, chainFails, expected) => {
    const store = createMemoryChatStore();
    const chat = await store.createChat('c');
    const placeholder = await store.addMessage(chat.id, {
      role: 'assistant',
      content: stored,
      timestamp: 1,
    });
    await finalizeAssistantMessage(store, {
      chatId: chat.id,
      assistantMessageId: placeholder.id,
      streamedContent: streamed,
      afterPersistChain: chainFails ? Promise.reject(new Error('disk full')) : Promise.resolve(),
      locale: 'en',
    });
    expect((await store.getMessages(chat.id))[0]!.content).toBe(expected);
  });
});
