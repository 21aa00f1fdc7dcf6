import { describe, expect, it } from 'vitest';
import { THINKING_END_MARKER } from '@/chat/reply/replyDisplay';
import { chatPreviewText, shownChatPreview } from './chatPreview';

describe('chatPreviewText', () => {
  it.each([
    ['plain text stays', 'Hello! Can you help?', 'Hello! Can you help?'],
    ['emphasis and code', 'This is **bold**, _it_ and `x = 1`', 'This is bold, it and x = 1'],
    ['a heading and a list', '## Plan\n\n- first step\n- second', 'Plan first step second'],
    [
      'a link and a picture',
      'See [the docs](https://x.example/a) ![chart](c.png)',
      'See the docs chart',
    ],
    [
      'a link cut by the preview',
      'Read [this page](https://example.com/very/lo…',
      'Read this page',
    ],
    ['a quote and a fence', '> quoted\n```ts\nconst a = 1;', 'quoted const a = 1;'],
    [
      'thinking before the answer',
      `Let me think.${THINKING_END_MARKER}The **answer** is 4.`,
      'The answer is 4.',
    ],
    ['a closed comment', 'Answer.\n\n<!-- quorvel-meta: {"a":1} -->', 'Answer.'],
    ['a comment the cut left open', 'Answer.\n\n<!-- quorvel-meta: {"followU…', 'Answer.'],
    ['snake_case and lone stars are text', 'use my_var_name * 2', 'use my_var_name * 2'],
  ])('%s', (_name, preview, shown) => {
    expect(chatPreviewText(preview)).toBe(shown);
  });
});

describe('shownChatPreview', () => {
  it.each([
    ['a reply as it is', 'en', 'The **answer** is 4.', 'The answer is 4.'],
    ['a failed reply in English', 'en', '**Error** — Load failed', 'Error — Load failed'],
    ['a failed reply in Chinese', 'zh-CN', '**Error** — 已取消发送。', '出错 — 已取消发送。'],
    [
      'a recorded failure on a Chinese page',
      'zh-CN',
      '**Error** — Chat request failed: KIV chat failed: HTTP 500',
      '出错',
    ],
    ['a bare failure mark', 'zh-CN', '**Error**', '出错'],
    [
      'a reply that only mentions an error',
      'zh-CN',
      'Error handling in Go',
      'Error handling in Go',
    ],
  ] as const)('%s', (_name, locale, preview, shown) => {
    const label = locale === 'en' ? 'Error' : '出错';
    expect(shownChatPreview(preview, label, locale)).toBe(shown);
  });
});
