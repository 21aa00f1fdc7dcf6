// Reading a server-sent-event reply of an MCP server as it arrives, one JSON-RPC message per
// event, so that a request the server sends inside the stream can be answered while the
// server waits for it (a stream read to its end first would wait for the server's time limit).
import { eventMessage } from './mcpRpc';

/** The text that ends with the last complete event, and the rest that waits for more bytes. */
function splitCompleteEvents(buffer: string): { events: string[]; rest: string } {
  // A carriage return at the very end may be the first half of a CR LF pair: keep it back.
  const held = buffer.endsWith('\r') ? '\r' : '';
  const text = (held ? buffer.slice(0, -1) : buffer).replace(/\r\n?/g, '\n');
  const parts = text.split(/\n{2,}/);
  const rest = parts.pop() ?? '';
  return { events: parts, rest: rest + held };
}

/**
 * The messages of an event stream in arrival order (events without data are skipped; data that
 * is not JSON fails). Leaving the loop early cancels the stream.
 */
export async function* eventStreamMessages(
  body: ReadableStream<Uint8Array>,
): AsyncGenerator<unknown, void, undefined> {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  let buffer = '';
  try {
    for (;;) {
      const { done, value } = await reader.read();
      buffer += done ? decoder.decode() : decoder.decode(value, { stream: true });
      const { events, rest } = done
        ? { events: buffer.replace(/\r\n?/g, '\n').split(/\n{2,}/), rest: '' }
        : splitCompleteEvents(buffer);
      buffer = rest;
      for (const event of events) {
        const message = eventMessage(event);
        if (message !== undefined) yield message;
      }
      if (done) return;
    }
  } finally {
    await reader.cancel().catch(() => undefined);
  }
}
