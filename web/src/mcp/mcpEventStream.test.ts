import { describe, expect, it } from 'vitest';
import { eventStreamMessages } from './mcpEventStream';

function streamOf(chunks: string[]): ReadableStream<Uint8Array> {
  const encoder = new TextEncoder();
  return new ReadableStream({
    start(controller) {
      for (const chunk of chunks) controller.enqueue(encoder.encode(chunk));
      controller.close();
    },
  });
}

async function collect(chunks: string[]): Promise<unknown[]> {
  const messages: unknown[] = [];
  for await (const message of eventStreamMessages(streamOf(chunks))) messages.push(message);
  return messages;
}

const TWO = 'event: message\r\ndata: {"id":1}\r\n\r\ndata: {"a":\r\ndata: 2}\r\n\r\n';

describe('eventStreamMessages', () => {
  it.each([
    ['in one piece', [TWO]],
    [
      'cut between CR and LF',
      ['event: message\r\ndata: {"id":1}\r\n\r', '\ndata: {"a":\r\ndata: 2}\r\n\r\n'],
    ],
    [
      'cut inside the blank line',
      ['event: message\r\ndata: {"id":1}\r\n', '\r\ndata: {"a":', '\r\ndata: 2}'],
    ],
    ['one character at a time', [...TWO]],
  ])('reads the same messages %s', async (_name, chunks) => {
    expect(await collect(chunks)).toEqual([{ id: 1 }, { a: 2 }]);
  });

  it('skips events without data and [DONE]', async () => {
    expect(await collect(['event: ping\n\n', 'data: [DONE]\n\n', 'data: 3\n\n'])).toEqual([3]);
  });

  it('fails on data that is not JSON', async () => {
    await expect(collect(['data: {nope\n\n'])).rejects.toThrow();
  });

  it('hands out a message before the stream ends, and leaving early cancels the stream', async () => {
    let cancelled = false;
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        controller.enqueue(new TextEncoder().encode('data: {"first":true}\n\n'));
        // The stream stays open, as a server that waits on an answer keeps it.
      },
      cancel() {
        cancelled = true;
      },
    });
    for await (const message of eventStreamMessages(body)) {
      expect(message).toEqual({ first: true });
      break;
    }
    expect(cancelled).toBe(true);
  });
});
