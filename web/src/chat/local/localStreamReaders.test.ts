import { describe, expect, it } from 'vitest';
import { THINKING_END_MARKER } from '../reply/replyDisplay';
import { hasRepetitionNotice } from '../stopOnRepeat';
import { readOllamaStream, readOpenAiStream } from './localStreamReaders';

async function* pieces(text: string, cuts: number[]): AsyncIterable<string> {
  let at = 0;
  for (const cut of cuts) {
    yield text.slice(at, cut);
    at = cut;
  }
  yield text.slice(at);
}

/** Every way of cutting the text in two, and a cut at every character. */
function splits(text: string): number[][] {
  const all: number[][] = [[...Array(text.length).keys()].slice(1)];
  for (let i = 1; i < text.length; i += 1) all.push([i]);
  return all;
}

const OLLAMA =
  '{"message":{"thinking":"Hmm. 你好"}}\r\n' +
  '\n' +
  'garbage line\n' +
  '{"message":{"content":[{"type":"text","text":"Hi "},"there"]}}\n' +
  '{"message":{"content":" — ünïcödé"}}\n' +
  '{"done":true,"done_reason":"stop","message":{"content":""}}';

const SSE =
  ': comment\n' +
  'data: {"choices":[{"delta":{"reasoning_content":"Plan."},"finish_reason":null}]}\n' +
  'data: {broken\n' +
  '  data: {"choices":[{"delta":{"content":"Hi ünï"}}]}\r\n' +
  'data: {"choices":[{"delta":{"tool_calls":[{"index":0,"id":"c1","function":{"name":"web_search","arguments":"{\\"q\\":"}}]}}]}\n' +
  'data: {"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"\\"x\\"}"}}]},"finish_reason":"tool_calls"}]}\n' +
  'data: [DONE]\n';

describe('stream readers with pieces split anywhere', () => {
  it('Ollama: the same reply however the text is cut', async () => {
    for (const cuts of splits(OLLAMA)) {
      const reply = await readOllamaStream(pieces(OLLAMA, cuts), { baseUrl: 'b', model: 'm' });
      expect(reply).toEqual({
        text: `Hmm. 你好${THINKING_END_MARKER}Hi there — ünïcödé`,
        finishReason: 'stop',
        toolCalls: [],
      });
    }
  });

  it('OpenAI style: the same reply and tool call however the text is cut', async () => {
    for (const cuts of splits(SSE)) {
      const reply = await readOpenAiStream(pieces(SSE, cuts), { url: 'u', model: 'm' });
      expect(reply.text).toBe(`Plan.${THINKING_END_MARKER}Hi ünï`);
      expect(reply.finishReason).toBe('tool_calls');
      expect(reply.toolCalls).toEqual([
        { id: 'c1', type: 'function', function: { name: 'web_search', arguments: '{"q":"x"}' } },
      ]);
    }
  });

  it('an Ollama error line other than the guard fails with its text; a broken last line is ignored', async () => {
    await expect(
      readOllamaStream(pieces('{"error":"model not loaded"}\n', []), { baseUrl: 'b', model: 'm' }),
    ).rejects.toThrow('model not loaded');
    const reply = await readOllamaStream(
      pieces('{"message":{"content":"ok"}}\n{"error":"x"}', []),
      {
        baseUrl: 'b',
        model: 'm',
      },
    );
    expect(reply.text).toBe('ok');
  });

  it('a looping answer is cut with the repetition notice and ends the reply', async () => {
    const loop = Array.from({ length: 80 }, () => '{"message":{"content":"a"}}\n').join('');
    const seen: string[] = [];
    const reply = await readOllamaStream(
      pieces(`{"message":{"content":"Start of the answer. "}}\n${loop}`, []),
      { baseUrl: 'b', model: 'm' },
      { onDelta: (d) => seen.push(d), locale: 'en' },
    );
    expect(reply.finishReason).toBe('stop');
    expect(hasRepetitionNotice(reply.text)).toBe(true);
    expect(reply.text.startsWith('Start of the answer.')).toBe(true);
  });
});
