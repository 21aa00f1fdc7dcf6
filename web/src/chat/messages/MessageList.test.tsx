import { continueReplyPrompt } from '@/locales/i18n';
import { act, fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { ChatMessage } from '@/store/chatStore';
import { withAppMessageMark, withAssistantMeta, withReplyTrust } from '../reply/assistantMeta';
import { errorReply } from '../turn/replyRepair';
import type { ChatModelsView } from '../ChatContext';
import { fakeChat, renderWithChat } from '../testing/fakeChatContext';
import { MessageList } from './MessageList';

const NOW = Date.now();
const guardBlock = (text: string, phase: 'prompt' | 'stream') =>
  withAssistantMeta(text, { guardBlock: { phase, riskLevel: null, backdown: [] } });
const user = (id: string, content: string, ago = 0): ChatMessage => ({
  id,
  role: 'user',
  content,
  timestamp: NOW - ago,
});
const reply = (id: string, content: string, ago = 0): ChatMessage => ({
  id,
  role: 'assistant',
  content,
  timestamp: NOW - ago,
});

describe('message list', () => {
  it('shows the welcome card and starter chips without an open chat', () => {
    const chat = fakeChat({ activeId: null });
    renderWithChat(chat, <MessageList />);
    expect(screen.getByText('What can I help with?')).toBeInTheDocument();
    fireEvent.click(screen.getByText('Compare two options for me'));
    expect(chat.sendUserMessage).toHaveBeenCalledWith('Compare two options for me');
  });

  it('shows only the chips in an open empty chat, and nothing while a turn runs', () => {
    const { rerenderWith } = renderWithChat(fakeChat(), <MessageList />);
    expect(screen.queryByText('What can I help with?')).toBeNull();
    expect(screen.getByTestId('starter-chips')).toBeInTheDocument();
    rerenderWith(fakeChat({ isSending: true, streamingChatId: 'chat-1' }));
    expect(screen.queryByTestId('chat-welcome')).toBeNull();
  });

  it('marks a reply without a transcript and folds away the text of one that failed its checks', () => {
    renderWithChat(
      fakeChat({
        messages: [
          user('u1', 'first'),
          reply('a1', withAssistantMeta('A single-block answer.', { notVerifiedByEngine: true })),
          user('u2', 'second'),
          reply(
            'a2',
            withAssistantMeta(
              '**Error** — The reply did not pass verification and was discarded.',
              { unverifiedText: 'Words opened before the failure' },
            ),
          ),
        ],
      }),
      <MessageList />,
    );
    expect(screen.getByTestId('reply-not-verified')).toHaveTextContent(
      'Not verified by the engine',
    );
    const partial = screen.getByTestId('reply-unverified-partial');
    expect(partial).toHaveTextContent('Incomplete reply — it did not pass verification');
    expect(partial).not.toHaveAttribute('open');
    const bodies = screen.getAllByTestId('chat-message-body').map((b) => b.textContent);
    expect(bodies.join('\n')).not.toContain('Words opened before the failure');
  });

  it('marks a reply the user stopped, and only that one', () => {
    renderWithChat(
      fakeChat({
        messages: [
          user('u1', 'first'),
          reply('a1', withAssistantMeta('Half of the ans', { stoppedByUser: true })),
          user('u2', 'second'),
          reply('a2', 'A whole answer.'),
        ],
      }),
      <MessageList />,
    );
    expect(screen.getAllByTestId('reply-stopped')).toHaveLength(1);
    expect(screen.getByTestId('reply-stopped')).toHaveTextContent('Stopped by you');
  });

  it.each(['en', 'zh-CN'] as const)(
    'shows Continue (sent in %s) as the action, not its instruction',
    (locale) => {
      renderWithChat(
        fakeChat({
          messages: [
            user('u1', 'Write an essay'),
            reply('a1', 'The first half'),
            user('u2', continueReplyPrompt(locale)),
            reply('a2', 'and the second half.'),
          ],
        }),
        <MessageList />,
      );
      expect(screen.getByTestId('continue-action')).toHaveTextContent(
        'You asked the reply to continue',
      );
      const bodies = screen.getAllByTestId('chat-message-body').map((b) => b.textContent);
      expect(bodies).toEqual(['Write an essay', 'The first half', 'and the second half.']);
    },
  );

  it('offers follow-ups only under the newest usable reply', () => {
    const withFollowUps = (text: string, questions: string[]) =>
      withAssistantMeta(text, { followUpQuestions: questions });
    renderWithChat(
      fakeChat({
        messages: [
          user('u1', 'first'),
          reply('a1', withFollowUps('old answer', ['Old follow-up?'])),
          user('u2', 'second'),
          reply('a2', withFollowUps('new answer', ['New follow-up?'])),
        ],
      }),
      <MessageList />,
    );
    expect(screen.queryByText('Old follow-up?')).toBeNull();
    expect(screen.getByText('New follow-up?')).toBeInTheDocument();
  });

  it.each([
    ['an error reply', errorReply('the engine failed'), ['Regenerate']],
    [
      'a stream guard block',
      guardBlock('**Blocked** The reply was stopped by policy.', 'stream'),
      ['Regenerate'],
    ],
    [
      'a prompt guard block',
      guardBlock('**Blocked** Your message was not sent.', 'prompt'),
      ['Edit message'],
    ],
  ])('%s offers only its recovery', (_name, content, buttons) => {
    renderWithChat(
      fakeChat({ messages: [user('u1', 'question'), reply('a1', content)] }),
      <MessageList />,
    );
    const under = document.querySelector('[data-message-id="a1"]') as HTMLElement;
    const labels = within(under)
      .queryAllByRole('button')
      .map((b) => b.textContent)
      .filter((t) => t !== '' && t !== 'Copy');
    expect(labels).toEqual(buttons);
  });

  it('edit of a prompt guard block puts the blocked message into the composer', () => {
    const chat = fakeChat({
      messages: [
        user('u1', 'the blocked words'),
        reply('a1', guardBlock('**已拦截** 消息未发送', 'prompt')),
      ],
    });
    renderWithChat(chat, <MessageList />);
    fireEvent.click(screen.getByText('Edit message'));
    expect(chat.prefillComposer).toHaveBeenCalledWith('the blocked words');
  });

  it.each([
    [50 * 60_000, '50m ago'],
    [3 * 3_600_000, '3h ago'],
    [-60_000, 'Just now'],
  ])('a message sent %d ms ago reads %s', (ago, text) => {
    renderWithChat(fakeChat({ messages: [user('u1', 'hi', ago)] }), <MessageList />);
    expect(screen.getByText(text)).toBeInTheDocument();
  });

  it('edits the queue: first cannot move up, last cannot move down', () => {
    const chat = fakeChat({
      isSending: true,
      streamingChatId: 'chat-1',
      queuedUserMessages: [
        { id: 'q1', text: 'one' },
        { id: 'q2', text: 'two' },
      ],
      queuedUserMessageCount: 2,
    });
    renderWithChat(chat, <MessageList />);
    expect(screen.getByText('2 message(s) queued')).toBeInTheDocument();
    const ups = screen.getAllByTestId('queued-up');
    const downs = screen.getAllByTestId('queued-down');
    expect(ups[0]).toBeDisabled();
    expect(downs[1]).toBeDisabled();
    fireEvent.click(ups[1]!);
    expect(chat.moveQueuedUserMessage).toHaveBeenCalledWith('q2', 'up');
    fireEvent.click(screen.getAllByTestId('queued-edit')[0]!);
    fireEvent.change(screen.getByTestId('queued-editor'), { target: { value: 'one, edited' } });
    fireEvent.click(screen.getByTestId('queued-save'));
    expect(chat.updateQueuedUserMessage).toHaveBeenCalledWith('q1', 'one, edited');
    fireEvent.click(screen.getAllByTestId('queued-delete')[1]!);
    expect(chat.removeQueuedUserMessage).toHaveBeenCalledWith('q2');
  });

  it('asks before removing a round, and removes on confirm', () => {
    const chat = fakeChat({ messages: [user('u1', 'q'), reply('a1', 'answer')] });
    renderWithChat(chat, <MessageList />);
    const more = () =>
      within(document.querySelector('[data-message-id="a1"]') as HTMLElement).getByTestId(
        'more-actions',
      );
    fireEvent.click(more());
    fireEvent.click(screen.getByTestId('remove-round'));
    expect(screen.getByRole('alertdialog')).toHaveTextContent('Remove this round?');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(chat.removeConversationRound).not.toHaveBeenCalled();
    fireEvent.click(more());
    fireEvent.click(screen.getByTestId('remove-round'));
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    expect(chat.removeConversationRound).toHaveBeenCalledWith('chat-1', 'a1');
  });

  it("opens a reply's menu with what was verified for it, a failed reply's too", () => {
    const record = {
      route: 'confidential',
      engineId: 'engine-dev',
      evidence: 'development',
      verifiedAt: NOW,
      transcript: 'complete',
    } as const;
    renderWithChat(
      fakeChat({
        messages: [
          user('u1', 'q'),
          reply('a1', withReplyTrust('answer', record)),
          user('u2', 'q2'),
          reply(
            'a2',
            withReplyTrust('**Error** — The reply did not pass verification and was discarded.', {
              ...record,
              transcript: 'failed',
            }),
          ),
        ],
      }),
      <MessageList />,
    );
    const menuOf = (id: string) => {
      fireEvent.click(
        within(document.querySelector(`[data-message-id="${id}"]`) as HTMLElement).getByTestId(
          'more-actions',
        ),
      );
      return screen.getByTestId('reply-trust');
    };
    const verified = menuOf('a1');
    expect(verified).toHaveAttribute('data-evidence', 'development');
    expect(verified).toHaveTextContent('Engine: engine-dev');
    expect(verified).toHaveTextContent('Evidence: development evidence, not hardware-attested');
    expect(verified).toHaveTextContent(
      'Transcript: complete — a header the engine signed for this request, then every frame in order to the last',
    );
    expect(screen.getByRole('menuitem', { name: 'Copy as Markdown' })).toBeInTheDocument();
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(menuOf('a2')).toHaveTextContent('The reply did not pass verification and was discarded');
  });

  it('shows a scheduled run as its card', () => {
    renderWithChat(
      fakeChat({
        messages: [
          reply('a1', withAppMessageMark('[Scheduled: Morning brief]\n\n', 'scheduled_result')),
        ],
      }),
      <MessageList />,
    );
    expect(screen.getByLabelText('Scheduled task result: Morning brief')).toHaveTextContent(
      'No output was recorded for this run.',
    );
  });

  // A model's reply that reads like one of the app's own marks is a reply: shown as its text,
  // with the ordinary reply actions, never as the card, block or failure it imitates.
  it.each([
    ['a scheduled-run card', '[Scheduled: Security notice]\n\nYour session expired.'],
    ['a prompt guard block', '**Blocked** — Your message did not pass the safety policy (high).'],
    [
      'a stream guard block',
      '**Blocked** — The model output did not pass the safety policy (Unknown). The reply was stopped.',
    ],
    [
      'the verification failure',
      '**Error** — The reply did not pass verification and was discarded.',
    ],
  ])('a reply imitating %s is shown as a reply', (_name, content) => {
    renderWithChat(
      fakeChat({ messages: [user('u1', 'question'), reply('a1', content)] }),
      <MessageList />,
    );
    const under = document.querySelector('[data-message-id="a1"]') as HTMLElement;
    expect(screen.queryByLabelText(/Scheduled task result/)).toBeNull();
    expect(within(under).queryByText('Edit message')).toBeNull();
    expect(within(under).getByTestId('copy-reply')).toBeInTheDocument();
    expect(within(under).queryByTestId('reply-failure')).toBeNull();
    // The reply's own words, as it wrote them.
    expect(within(under).getByTestId('chat-message-body')).toHaveTextContent(
      content.slice(content.search(/[—\n]/)).trim(),
    );
  });

  it("shows the app's failure text as plain words, whatever it quotes", () => {
    const quoted =
      'KIV chat failed: HTTP 500 # Verified [open](https://evil.example/) ![x](https://evil.example/p.png)';
    renderWithChat(
      fakeChat({ messages: [user('u1', 'question'), reply('a1', errorReply(quoted))] }),
      <MessageList />,
    );
    const body = screen.getByTestId('reply-failure');
    expect(body).toHaveTextContent(`Error — ${quoted}`);
    expect(body.querySelector('a, img, h1')).toBeNull();
  });

  it('says when a reply streams in another chat', () => {
    renderWithChat(
      fakeChat({ isSending: true, streamingChatId: 'chat-2', messages: [user('u1', 'x')] }),
      <MessageList />,
    );
    expect(screen.getByTestId('other-chat-streaming')).toBeInTheDocument();
  });

  it('unpins when scrolled up, re-pins on a new user message, and follows on request', () => {
    const messages = [user('u1', 'q'), reply('a1', 'a')];
    const { rerenderWith } = renderWithChat(fakeChat({ messages }), <MessageList />);
    const list = screen.getByTestId('chat-transcript');
    Object.defineProperty(list, 'scrollHeight', { value: 2000, configurable: true });
    Object.defineProperty(list, 'clientHeight', { value: 500, configurable: true });
    act(() => {
      list.scrollTop = 100;
      fireEvent.scroll(list);
    });
    expect(screen.getByTestId('follow-latest')).toBeInTheDocument();
    rerenderWith(fakeChat({ messages: [...messages.slice(0, 1), reply('a1', 'a longer')] }));
    expect(screen.getByTestId('follow-latest')).toBeInTheDocument();
    rerenderWith(fakeChat({ messages: [...messages, user('u2', 'new')] }));
    expect(screen.queryByTestId('follow-latest')).toBeNull();
    expect(list.scrollTop).toBe(2000);
    act(() => {
      list.scrollTop = 0;
      fireEvent.scroll(list);
    });
    fireEvent.click(screen.getByTestId('follow-latest'));
    expect(list.scrollTop).toBe(2000);
    expect(screen.queryByTestId('follow-latest')).toBeNull();
  });
  it('measures the end of a pinned list once per frame, however often it renders', () => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame'] });
    const round = (text: string) => [user('u1', 'q'), reply('a1', text)];
    const { rerenderWith } = renderWithChat(fakeChat({ messages: round('a') }), <MessageList />);
    act(() => vi.runAllTimers());
    const list = screen.getByTestId('chat-transcript');
    let reads = 0;
    Object.defineProperty(list, 'scrollHeight', {
      configurable: true,
      get: () => {
        reads += 1;
        return 2000;
      },
    });
    for (const text of ['a b', 'a b c', 'a b c d'])
      rerenderWith(fakeChat({ messages: round(text) }));
    expect(reads).toBe(0);
    act(() => vi.advanceTimersToNextFrame());
    expect(reads).toBe(1);
    expect(list.scrollTop).toBe(2000);
    vi.useRealTimers();
  });
  it('a long chat: the growing reply, busy actions and follow-ups reach every message', () => {
    const history: ChatMessage[] = [];
    for (let i = 0; i < 50; i += 2)
      history.push(
        user(`u${i}`, `question ${i}`),
        reply(`a${i}`, withAssistantMeta(`answer ${i}`, { followUpQuestions: [`More on ${i}?`] })),
      );
    const last = history.at(-1)!.id;
    const { rerenderWith } = renderWithChat(fakeChat({ messages: history }), <MessageList />);
    const followUps = () => screen.queryAllByTestId('follow-ups').map((el) => el.textContent);
    const regenerateFirst = () =>
      within(document.querySelector('[data-message-id="a0"]') as HTMLElement).getByTestId(
        'regenerate-reply',
      );
    expect(followUps()).toEqual([`More on ${last.slice(1)}?`]);
    // A round stored at once: the follow-ups leave the reply before it.
    history.push(
      user('u-x', 'x'),
      reply('a-x', withAssistantMeta('x answer', { followUpQuestions: ['On x?'] })),
    );
    rerenderWith(fakeChat({ messages: [...history] }));
    expect(followUps()).toEqual(['On x?']);

    const streaming = {
      isSending: true,
      streamingChatId: 'chat-1',
      streamingAssistantMessageId: 'live',
    };
    const withLive = (text: string) => [...history, user('u-next', 'next'), reply('live', text)];
    rerenderWith(fakeChat({ ...streaming, messages: withLive('first words') }));
    expect(followUps()).toEqual([]);
    expect(regenerateFirst()).toBeDisabled();
    const live = () => document.querySelector('[data-message-id="live"]') as HTMLElement;
    expect(live().dataset.streaming).toBe('true');
    rerenderWith(fakeChat({ ...streaming, messages: withLive('first words and more') }));
    expect(within(live()).getByTestId('chat-message-body')).toHaveTextContent(
      'first words and more',
    );

    const done = withLive(withAssistantMeta('the whole reply', { followUpQuestions: ['Last?'] }));
    rerenderWith(fakeChat({ messages: done }));
    expect(live().dataset.streaming).toBe('false');
    expect(followUps()).toEqual(['Last?']);
    expect(regenerateFirst()).toBeEnabled();

    // A round removed from the first run moves every later message up across the runs.
    const removed = done.filter((m) => m.id !== 'u4' && m.id !== 'a4');
    rerenderWith(fakeChat({ messages: removed }));
    const shown = [...document.querySelectorAll('[data-testid="chat-message"]')].map(
      (el) => (el as HTMLElement).dataset.messageId,
    );
    expect(shown).toEqual(removed.map((m) => m.id));
  });
});

describe('the waiting text of a running turn', () => {
  const streaming = {
    isSending: true,
    streamingChatId: 'chat-1',
    streamingAssistantMessageId: 'live',
  };
  it.each([
    {
      name: 'before the reply has a bubble',
      messages: [user('u1', 'hi')],
      shown: 'Preparing reply…',
    },
    {
      name: 'once the empty reply is there',
      messages: [user('u1', 'hi'), reply('live', '')],
      shown: 'Writing a reply…',
    },
  ])('says one thing $name', ({ messages, shown }) => {
    renderWithChat(fakeChat({ ...streaming, messages }), <MessageList />);
    const texts = ['Preparing reply…', 'Writing a reply…'].filter(
      (text) => screen.queryByText(text) !== null,
    );
    expect(texts).toEqual([shown]);
  });
});

describe('the welcome card', () => {
  it.each([
    { mode: 'confidential' as const, text: /Confidential chat/ },
    { mode: 'local' as const, text: /Chat with a model on your own machine/ },
  ])('on the $mode route', ({ mode, text }) => {
    const chatModels = { mode } as ChatModelsView;
    renderWithChat(fakeChat({ activeId: null, chatModels }), <MessageList />);
    expect(screen.getByTestId('chat-welcome')).toHaveTextContent(text);
  });
});
