// A failed reply keeps its stored English mark ("**Error** — "), and is drawn with the label of
// the page's language; a failure recorded in another language is shown as the record it is.
import { screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { ChatMessage } from '@/store/chatStore';
import { errorReply } from '../turn/replyRepair';
import { fakeChat, renderWithChat } from '../testing/fakeChatContext';
import { MessageList } from './MessageList';

const message = (id: string, role: ChatMessage['role'], content: string): ChatMessage => ({
  id,
  role,
  content,
  timestamp: Date.now(),
});

describe('a failed reply as drawn', () => {
  it.each([
    ['en', 'Error — 请求失败'],
    ['zh-CN', '出错 — 请求失败'],
  ])('in %s reads "%s"', async (locale, shown) => {
    window.localStorage.setItem('quorvel.locale', locale);
    renderWithChat(
      fakeChat({
        messages: [
          message('u1', 'user', '你好'),
          message('a1', 'assistant', errorReply('请求失败')),
        ],
      }),
      <MessageList />,
    );
    expect(await screen.findByTestId('reply-failure')).toHaveTextContent(shown);
  });

  it.each([
    ['en', 'Error — Chat request failed: Load failed gateway=gw', null],
    [
      'zh-CN',
      '出错 — 请求未能完成。记录如下： Chat request failed: Load failed gateway=gw',
      'samp',
    ],
  ])('in %s shows a request record as "%s"', async (locale, shown, record) => {
    window.localStorage.setItem('quorvel.locale', locale);
    const failure = 'Chat request failed: Load failed gateway=gw';
    renderWithChat(
      fakeChat({
        messages: [message('u1', 'user', 'hi'), message('a1', 'assistant', errorReply(failure))],
      }),
      <MessageList />,
    );
    const body = await screen.findByTestId('reply-failure');
    expect(body).toHaveTextContent(shown);
    expect(screen.queryByTestId('failure-record')?.tagName.toLowerCase() ?? null).toBe(record);
  });
});
