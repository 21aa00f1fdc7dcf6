// A send re-renders only what it changed: the new messages and the action rows that follow the
// running turn, not every message of the chat, however long the chat grows.
import { act, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { LocaleProvider } from '@/locales/LocaleProvider';
import type { ChatMessage } from '@/store/chatStore';
import { ChatContext } from '../ChatContext';
import { ChatStateContext } from '../state/ChatStateContext';
import { fakeChat, fakeChatStateHandle } from '../testing/fakeChatContext';
import { MessageList } from './MessageList';

const renders = vi.hoisted(() => ({ count: 0 }));

// Every message's view reads its kind once per render: the count of reads is the count of
// message renders.
vi.mock('./messageView', async (actual) => {
  const real = await actual<typeof import('./messageView')>();
  return {
    ...real,
    scheduledRunOf: (content: string) => {
      renders.count += 1;
      return real.scheduledRunOf(content);
    },
  };
});

const reply = (id: string, content: string): ChatMessage => ({
  id,
  role: 'assistant',
  content,
  timestamp: 1_700_000_000_000 + Number(id.replace(/\D/g, '') || 0),
});
const question = (id: string, content: string): ChatMessage => ({
  ...reply(id, content),
  role: 'user',
});

/** The chat as the store gives it back: the same messages as new objects. */
const reRead = (messages: ChatMessage[]) => messages.map((m) => ({ ...m }));

/** Renders a chat of `rounds` rounds and counts the message renders of one send. */
async function rendersOfOneSend(rounds: number): Promise<number> {
  const history: ChatMessage[] = [];
  for (let i = 0; i < rounds; i += 1)
    history.push(question(`u${i}`, `question ${i}`), reply(`a${i}`, `answer ${i}.`));
  const chat = fakeChat({ messages: history });
  const handle = fakeChatStateHandle(chat);
  render(
    <LocaleProvider>
      <ChatStateContext.Provider value={handle}>
        <ChatContext.Provider value={chat}>
          <MessageList />
        </ChatContext.Provider>
      </ChatStateContext.Provider>
    </LocaleProvider>,
  );
  await screen.findAllByTestId('reply-actions');
  const run = handle.store.getState();
  const sent = [...history, question('u900', 'one more')];
  renders.count = 0;
  act(() => run.publishSending(true));
  act(() => chat.transcript.set(reRead(sent)));
  act(() => run.publishStreaming('chat-1', 'a901'));
  for (const text of ['', 'The', 'The reply', 'The reply is done.'])
    act(() => chat.transcript.set(reRead([...sent, reply('a901', text)])));
  act(() => run.publishStreaming(null, null));
  act(() => chat.transcript.set(reRead([...sent, reply('a901', 'The reply is done.')])));
  act(() => run.publishSending(false));
  return renders.count;
}

describe('renders of one send', () => {
  it('stay the same as the chat grows from 10 to 60 rounds', async () => {
    const short = await rendersOfOneSend(10);
    const long = await rendersOfOneSend(60);
    expect(long).toBe(short);
    // The growing reply renders once per frame and once done; no other reply renders again.
    expect(short).toBeLessThanOrEqual(8);
  });
});
