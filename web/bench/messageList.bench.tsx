// Page work per streamed delta in a long chat: a 500-message chat whose last reply is a
// 50,000-character Markdown text, and one delta appended per frame, as the chat state publishes
// it. Each step is the whole React update of the message list (state change, the streaming
// reply's Markdown, reconciliation of the other 499 messages) in a document without layout,
// so it measures the page's script work; the goal is under 4 ms per frame.
// Run: npm run bench:list (make bench prints it with its goal).
import { JSDOM } from 'jsdom';

const MESSAGES = 500;
const REPLY_CHARS = 50_000;
const DELTA = 'tokens go ';
const FRAMES = 200;
const GOAL_MS = 4;

const dom = new JSDOM('<!doctype html><html><body><div id="root"></div></body></html>', {
  pretendToBeVisual: true,
  url: 'http://127.0.0.1/',
});
const scope = globalThis as unknown as Record<string, unknown>;
for (const key of Object.getOwnPropertyNames(dom.window))
  if (!(key in scope)) scope[key] = (dom.window as unknown as Record<string, unknown>)[key];
scope.window = dom.window;
scope.document = dom.window.document;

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

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))]!;
}

async function main(): Promise<void> {
  const { createElement } = await import('react');
  const { flushSync } = await import('react-dom');
  const { createRoot } = await import('react-dom/client');
  const { ChatContext } = await import('../src/chat/ChatContext');
  const { MessageList } = await import('../src/chat/messages/MessageList');
  const { LocaleProvider } = await import('../src/locales/LocaleProvider');
  await import('../src/kit/markdown/MarkdownRenderer');
  type ChatContextValue = import('../src/chat/ChatContext').ChatContextValue;
  type ChatMessage = import('../src/store/chatStore').ChatMessage;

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
  const base = {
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
  } as unknown as ChatContextValue;
  const { createTranscriptStore } = await import('../src/chat/transcriptStore');
  const messagesWith = (reply: string): ChatMessage[] => [
    ...history,
    { id: replyId, role: 'assistant', content: reply, timestamp: now },
  ];
  const transcript = createTranscriptStore();
  const chatState = { ...base, transcript } as ChatContextValue;

  // As in the page: a frame publishes the transcript with the reply's new text.
  const root = createRoot(document.getElementById('root')!);
  let reply = longReply();
  transcript.set(messagesWith(reply));
  const firstStart = performance.now();
  flushSync(() =>
    root.render(
      createElement(
        LocaleProvider,
        null,
        createElement(ChatContext.Provider, { value: chatState }, createElement(MessageList)),
      ),
    ),
  );
  const firstMs = performance.now() - firstStart;
  // The renderer arrives on first use; wait until the reply shows as Markdown.
  for (let i = 0; i < 100 && !document.querySelector('[data-message-id] strong'); i += 1)
    await new Promise((resolve) => setTimeout(resolve, 20));
  const render = async (next: string) => flushSync(() => transcript.set(messagesWith(next)));
  const items = document.querySelectorAll('[data-testid="chat-message"]').length;
  if (items !== MESSAGES) throw new Error(`${items} messages rendered`);

  for (let i = 0; i < 20; i += 1) await render((reply += DELTA)); // warm-up
  const frames: number[] = [];
  for (let i = 0; i < FRAMES; i += 1) {
    reply += DELTA;
    const started = performance.now();
    await render(reply);
    frames.push(performance.now() - started);
  }
  const shown = document.querySelector(`[data-message-id="${replyId}"]`)?.textContent ?? '';
  if (!shown.includes('tokens go tokens go')) throw new Error('the streamed text is not shown');

  const med = median(frames);
  const p95 = percentile(frames, 0.95);
  console.log(
    `message list: ${MESSAGES} messages, last reply ${REPLY_CHARS.toLocaleString('en')}+ characters, ${FRAMES} deltas`,
  );
  console.log(`  first render of the chat      ${firstMs.toFixed(1).padStart(8)} ms`);
  console.log(
    `  page work per delta, median   ${med.toFixed(2).padStart(8)} ms (goal < ${GOAL_MS} ms)`,
  );
  console.log(`  page work per delta, p95      ${p95.toFixed(2).padStart(8)} ms`);
  root.unmount();
  console.log(JSON.stringify({ median_ms: med, p95_ms: p95, first_ms: firstMs, goal_ms: GOAL_MS }));
}

await main();
