import { describe, expect, it } from 'vitest';
import { delta } from '@/testing/fakeKivEngine';
import {
  applyDecryptedText,
  createReplyDisplayState,
  listToolCalls,
  splitThinkTags,
  THINKING_END_MARKER,
} from './replyDisplay';
import { SessionTextDecoders } from '@/channel/sessionTextDecoders';

function displayOf(pieces: string[], withTools = true) {
  const state = createReplyDisplayState(withTools);
  let last = { display: '' } as ReturnType<typeof applyDecryptedText>;
  for (const piece of pieces) last = applyDecryptedText(piece, state);
  return last;
}

const thinkingDelta = (text: string) =>
  JSON.stringify({ type: 'openai_delta', choices: [{ delta: { reasoning: text } }] });
const toolDelta = (entry: Record<string, unknown>) =>
  JSON.stringify({ type: 'openai_delta', choices: [{ delta: { tool_calls: [entry] } }] });

describe('delta objects across pieces', () => {
  const deltas = [delta('Grüße, '), delta('wörld {"}'), delta(' 😀 done', {}, 'stop')];
  const joined = deltas.join('');

  it('gives the same display however the text is cut', () => {
    const expected = displayOf(deltas).display;
    expect(expected).toBe('Grüße, wörld {"} 😀 done');
    for (let cut = 1; cut < joined.length; cut += 1) {
      expect(displayOf([joined.slice(0, cut), joined.slice(cut)]).display).toBe(expected);
    }
    expect(displayOf([joined]).finishReason).toBe('stop');
  });

  it('gives the same display when the bytes are cut anywhere, multi-byte characters included', () => {
    const bytes = new TextEncoder().encode(joined);
    for (let cut = 1; cut < bytes.length; cut += 1) {
      const decoders = new SessionTextDecoders();
      const pieces = [decoders.push(1, bytes.slice(0, cut)), decoders.push(1, bytes.slice(cut))];
      expect(displayOf(pieces).display).toBe('Grüße, wörld {"} 😀 done');
    }
  });
});

describe('lone surrogates', () => {
  // JSON escapes that stand for half a character: the display replaces each lone half, and a
  // pair sent over two deltas still comes out whole.
  const escaped = (unit: string) =>
    `{"type":"openai_delta","choices":[{"delta":{"content":"${unit}"}}]}`;
  it.each([
    ['a lone high half', [escaped('a\\ud800b')], 'a\uFFFDb'],
    ['a lone low half', [escaped('\\udc00')], '\uFFFD'],
    ['a high half at the end', [escaped('x\\ud83d')], 'x\uFFFD'],
    ['a pair over two deltas', [escaped('\\ud83d'), escaped('\\ude00!')], '😀!'],
    ['plain text with a lone half', ['plain \ud800 text'], 'plain \uFFFD text'],
  ])('%s', (_name, pieces, expected) => {
    const { display } = displayOf(pieces);
    expect(display).toBe(expected);
    expect(() => encodeURIComponent(display)).not.toThrow();
  });

  it('reasoning with a lone half is replaced too', () => {
    expect(displayOf([thinkingDelta('\ud800')]).display).toBe(`\uFFFD${THINKING_END_MARKER}`);
  });
});

describe('display text', () => {
  it.each([
    ['reasoning alone shows the marker', [thinkingDelta('hmm')], `hmm${THINKING_END_MARKER}`],
    [
      'reasoning then content',
      [thinkingDelta('hmm'), delta('yes')],
      `hmm${THINKING_END_MARKER}yes`,
    ],
    [
      'reasoning wins over reasoning_content',
      [
        JSON.stringify({
          type: 'openai_delta',
          choices: [{ delta: { reasoning: 'a', reasoning_content: 'b' } }],
        }),
      ],
      `a${THINKING_END_MARKER}`,
    ],
    ['plain text after deltas is shown as plain text', [delta('x'), 'plain words'], 'plain words'],
    ['a piece with a delta after plain text shows the delta state', ['plain ', delta('y')], 'y'],
    ['a non-delta object is plain text', ['{"a":1}'], '{"a":1}'],
    [
      'think tags in plain text',
      ['before <think> inner </think> after'],
      `inner${THINKING_END_MARKER}before  after`,
    ],
  ])('%s', (_name, pieces, expected) => {
    expect(displayOf(pieces).display).toBe(expected);
  });
});

describe('tool calls', () => {
  it('joins name and argument fragments of one index', () => {
    const result = displayOf([
      toolDelta({ index: 0, function: { name: 'get_', arguments: '{"tz":' } }),
      toolDelta({ function: { name: 'time', arguments: '"UTC"}' } }),
      toolDelta({ index: 2, id: 'call_x', function: { name: 'other' } }),
      toolDelta({ index: 1 }),
    ]);
    expect(result.toolCalls).toEqual([
      {
        id: 'call_0_0',
        type: 'function',
        function: { name: 'get_time', arguments: '{"tz":"UTC"}' },
      },
      { id: 'call_x', type: 'function', function: { name: 'other', arguments: '{}' } },
    ]);
  });

  it('callers without tool calls get none', () => {
    expect(displayOf([toolDelta({ function: { name: 'f' } })], false).toolCalls).toBeUndefined();
    expect(listToolCalls(new Map())).toEqual([]);
  });
});

describe('think-tag fallback', () => {
  it.each([
    [
      'a block in the middle',
      'Intro <THINK>idea</think> outro',
      `idea${THINKING_END_MARKER}Intro  outro`,
    ],
    [
      'redacted thinking, closed by either word',
      'a<redacted_thinking> x </think>b',
      `x${THINKING_END_MARKER}ab`,
    ],
    ['only thinking', '<think>x</think>  ', `x${THINKING_END_MARKER}`],
    [
      'text that already holds the marker',
      `t${THINKING_END_MARKER}<think>a</think>`,
      `t${THINKING_END_MARKER}<think>a</think>`,
    ],
    ['no block', 'plain', 'plain'],
    ['an empty block', '<think> </think>x', '<think> </think>x'],
  ])('%s', (_name, text, expected) => {
    expect(splitThinkTags(text)).toBe(expected);
  });
});
