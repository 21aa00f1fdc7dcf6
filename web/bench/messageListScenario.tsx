// The message list scenario of the list benchmarks: a 500-message chat whose last reply is a
// 50,000-character Markdown text, rendered with the production React build into `container`;
// each step appends one delta to that reply and publishes the transcript, as the chat state
// does on a streamed frame. Run in a document without layout (messageList.bench.tsx) or in
// the real window (bench/message_list_window.mjs).
import { createElement } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { ChatContext, type ChatContextValue } from '../src/chat/ChatContext';
import { createChatState, seedChatState } from '../src/chat/state/chatState';
import { ChatStateContext, type ChatActions } from '../src/chat/state/ChatStateContext';
import { MessageList } from '../src/chat/messages/MessageList';
import { createTranscriptStore } from '../src/chat/transcriptStore';
import { preloadMarkdown } from '../src/kit/markdown/SafeMarkdown';
import { LocaleProvider } from '../src/locales/LocaleProvider';
import type { ChatMessage } from '../src/store/chatStore';

export const MESSAGES = 500;
export const REPLY_CHARS = 50_000;
export const DELTA = 'tokens go ';
export const GOAL_MS = 4;

function paragraph(i: number): string {
  return `Paragraph ${i} with **bold**, \`code\` and a [link](https://example.com/${i}). The engine streams tokens and the page keeps up with them.`;
}

function longReply(): string {
  const parts: string[] = [];
  let length = 0;
  for (let i = 0; length < REPLY_CHARS; i += 1) {
    const part =
      i % 10 === 5
        ? `\`\`\`ts\nconst value${i} = compute(${i});\nconsole.log(value${i});\n\`\`\``
        : i % 10 === 7
          ? `- item ${i}\n- item ${i + 1}\n- item ${i + 2}`
          : paragraph(i);
    parts.push(part);
    length += part.length + 2;
  }
  return parts.join('\n\n').slice(0, REPLY_CHARS);
}

export function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

export function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))]!;
}

export interface ListScenario {
  /** Milliseconds of the first render of the chat. */
  firstMs: number;
  /** Appends one delta and renders it; `afterRender` runs inside the timed span (e.g. layout). */
  step(afterRender?: () => void): number;
  /** The streaming reply's shown text. */
  shownReply(): string;
  unmount(): void;
}

/** Renders the chat into `container` and waits until its reply shows as Markdown. */
export async function startListScenario(container: HTMLElement): Promise<ListScenario> {
  const now = Date.now();
  const history: ChatMessage[] = [];
  for (let i = 0; i < MESSAGES - 1; i += 1)
    history.push({
      id: `m${i}`,
      role: i % 2 === 0 ? 'user' : 'assistant',
      content: i % 2 === 0 ? `Question ${i}?` : `${paragraph(i)}\n\n${paragraph(i + 1)}`,
      timestamp: now - (MESSAGES - i) * 60_000,
    });
  const replyId = 'streaming-reply';
  const noop = () => undefined;
  const transcript = createTranscriptStore();
  const chatState = {
    isDesktop: true,
    isNativeMobile: false,
    arbelloEnabled: false,
    activeId: 'chat',
    isSending: true,
    streamingChatId: 'chat',
    streamingAssistantMessageId: replyId,
    sendStatus: null,
    queuedUserMessages: [],
    queuedUserMessageCount: 0,
    alerts: [],
    registerTranscriptPinHandler: noop,
    transcript,
  } as unknown as ChatContextValue;
  const messagesWith = (text: string): ChatMessage[] => [
    ...history,
    { id: replyId, role: 'assistant', content: text, timestamp: now },
  ];

  // The views read the chat state by selector from its store, seeded as the provider's would be.
  const store = createChatState();
  seedChatState(store, chatState);
  const stateHandle = { store, actions: chatState as unknown as ChatActions };

  preloadMarkdown();
  const root = createRoot(container);
  let reply = longReply();
  transcript.set(messagesWith(reply));
  const firstStart = performance.now();
  flushSync(() =>
    root.render(
      createElement(
        LocaleProvider,
        null,
        createElement(
          ChatStateContext.Provider,
          { value: stateHandle },
          createElement(ChatContext.Provider, { value: chatState }, createElement(MessageList)),
        ),
      ),
    ),
  );
  const firstMs = performance.now() - firstStart;
  // The renderer arrives on first use; wait until the reply shows as Markdown.
  for (let i = 0; i < 250 && !container.querySelector('[data-message-id] strong'); i += 1)
    await new Promise((resolve) => setTimeout(resolve, 20));
  const items = container.querySelectorAll('[data-testid="chat-message"]').length;
  if (items !== MESSAGES) throw new Error(`${items} messages rendered`);

  return {
    firstMs,
    step(afterRender) {
      reply += DELTA;
      const next = messagesWith(reply);
      const started = performance.now();
      flushSync(() => transcript.set(next));
      afterRender?.();
      return performance.now() - started;
    },
    shownReply: () => container.querySelector(`[data-message-id="${replyId}"]`)?.textContent ?? '',
    unmount: () => root.unmount(),
  };
}
