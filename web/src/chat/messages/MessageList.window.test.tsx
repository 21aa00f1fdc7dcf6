// A long chat draws only the messages in view: it opens at its newest messages, and scrolling
// up draws the older ones as they come into view. The document has no layout here, so the
// scroller's height and the messages' heights are given to it.
import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { ChatMessage } from '@/store/chatStore';
import { fakeChat, renderWithChat } from '../testing/fakeChatContext';
import { MessageList } from './MessageList';
import { ESTIMATED_MESSAGE_PX } from './WindowedMessages';

const VIEW_PX = 600;
const MESSAGE_PX = 100;
const GAP_PX = 16;

const longChat = (count: number): ChatMessage[] =>
  Array.from({ length: count }, (_, i) => ({
    id: `m${i}`,
    role: i % 2 === 0 ? ('user' as const) : ('assistant' as const),
    content: `message ${i}`,
    timestamp: 1_700_000_000_000 + i * 1000,
  }));

const drawn = () =>
  [...document.querySelectorAll<HTMLElement>('[data-testid="chat-message"]')].map((el) =>
    Number(el.dataset.messageId!.slice(1)),
  );

describe('a long chat in the message list', () => {
  const restore: (() => void)[] = [];
  const stub = <K extends keyof HTMLElement>(name: K, get: (el: HTMLElement) => unknown) => {
    const before = Object.getOwnPropertyDescriptor(HTMLElement.prototype, name);
    Object.defineProperty(HTMLElement.prototype, name, {
      configurable: true,
      get(this: HTMLElement) {
        return get(this);
      },
    });
    restore.push(() => {
      if (before) Object.defineProperty(HTMLElement.prototype, name, before);
    });
  };
  beforeEach(() => {
    const isScroller = (el: HTMLElement) => el.dataset.testid === 'chat-transcript';
    stub('clientHeight', (el) => (isScroller(el) ? VIEW_PX : 0));
    stub('scrollHeight', (el) =>
      isScroller(el)
        ? (el.querySelector<HTMLElement>('[data-testid="chat-messages"]')?.offsetHeight ?? 0)
        : 0,
    );
    stub('offsetHeight', (el) =>
      el.dataset.testid === 'chat-messages' ? parseFloat(el.style.height || '0') : 0,
    );
    const rect = HTMLElement.prototype.getBoundingClientRect;
    HTMLElement.prototype.getBoundingClientRect = function (this: HTMLElement) {
      return this.dataset.index === undefined
        ? rect.call(this)
        : ({
            width: 800,
            height: MESSAGE_PX,
            top: 0,
            left: 0,
            bottom: MESSAGE_PX,
            right: 800,
          } as DOMRect);
    };
    restore.push(() => (HTMLElement.prototype.getBoundingClientRect = rect));
  });
  afterEach(() => {
    while (restore.length > 0) restore.pop()!();
  });

  it('opens 2,000 messages at the newest, drawing a screenful, and draws older ones on the way up', async () => {
    const messages = longChat(2000);
    renderWithChat(fakeChat({ messages }), <MessageList />);
    const list = screen.getByTestId('chat-transcript');
    // The list's jump to its end at the next frame, as the window reports it.
    await act(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    act(() => fireEvent.scroll(list));
    const atEnd = drawn();
    expect(atEnd).toContain(1999);
    expect(atEnd.length).toBeGreaterThanOrEqual(Math.floor(VIEW_PX / (MESSAGE_PX + GAP_PX)));
    expect(atEnd.length).toBeLessThan(30);

    act(() => {
      // Messages not drawn yet count with the estimated height.
      list.scrollTop = 100 * (ESTIMATED_MESSAGE_PX + GAP_PX);
      fireEvent.scroll(list);
    });
    const middle = drawn();
    expect(middle).toContain(102);
    expect(middle).not.toContain(1999);
    expect(middle.length).toBeLessThan(30);
    // The follow button offers the way back down, which draws the newest again.
    fireEvent.click(screen.getByTestId('follow-latest'));
    act(() => fireEvent.scroll(list));
    expect(drawn()).toContain(1999);
  });
});
