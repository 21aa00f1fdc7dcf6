// Writes the engine's reply: the NDJSON stream (signed transcript header, status lines,
// server share, sealed frames chained by hash, trailer), or the single JSON reply
// {"server_share", "chunks"}. Each element of `deltas` (an async iterable of OpenAI-style
// delta records) becomes one sealed frame. Stream faults bend exactly one thing each.
import * as b64u from '../../../kiv-oracle/lib/base64url.js';
import { CONTENT_ALG, replyKey, sealChunk } from '../../../kiv-oracle/lib/protocol.js';
import { nextChain, signHeader } from './transcript.js';

const utf8 = new TextEncoder();

function deltaRecord({ content, reasoning, tool_calls, finish_reason = null }) {
  const delta = {};
  if (reasoning !== undefined) delta.reasoning = reasoning;
  if (content !== undefined) delta.content = content;
  if (tool_calls !== undefined) delta.tool_calls = tool_calls;
  return { type: 'openai_delta', choices: [{ delta, finish_reason }] };
}

/** Marks the last element of an async iterable: yields [value, isLast]. */
async function* withLast(iterable) {
  const it = iterable[Symbol.asyncIterator]();
  let current = await it.next();
  while (!current.done) {
    const next = await it.next();
    yield [current.value, next.done];
    current = next;
  }
}

const pause = (ms) => (ms > 0 ? new Promise((r) => setTimeout(r, ms)) : new Promise((r) => setImmediate(r)));

/**
 * Streams the reply to `res`. `request` = {envelopeText, nonce, engineId, epochId};
 * `signingSeed` signs the transcript header; `fault` is {name, arg} or null.
 */
export async function writeReply({ res, request, signingSeed, deltas, fault, frameDelayMs = 0 }) {
  const { serverShare, key, iv } = replyKey(request.envelopeText);
  const faultName = fault?.name ?? null;
  let closed = false;
  res.on('close', () => {
    closed = true;
  });

  if (faultName === 'single_json') {
    const chunks = [];
    let seq = 0;
    for await (const d of deltas) chunks.push(b64u.encode(sealChunk(key, iv, seq++, utf8.encode(JSON.stringify(deltaRecord(d))))));
    res.writeHead(200, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' });
    res.end(JSON.stringify({ server_share: b64u.encode(serverShare), chunks }));
    return;
  }

  res.writeHead(200, { 'Content-Type': 'application/kiv+json-stream', 'Cache-Control': 'no-store', 'X-Accel-Buffering': 'no' });
  const line = (obj) => {
    if (!closed) res.write(`${typeof obj === 'string' ? obj : JSON.stringify(obj)}\n`);
  };

  const headerFields = {
    kiv_transcript: '1.0',
    request_nonce: faultName === 'wrong_request_nonce' ? `other-${request.nonce}` : request.nonce,
    engine_id: request.engineId,
    epoch_id: request.epochId,
    content_alg: CONTENT_ALG,
  };
  const { sig, chainStart } = signHeader(headerFields, signingSeed);
  if (faultName === 'bad_transcript_signature') sig[0] ^= 0x01;
  const header = { ...headerFields, sig: b64u.encode(sig) };

  let chain = chainStart;
  let seq = 0;
  let frames = 0;
  const frameAt = (plain, final) => {
    const ciphertext = sealChunk(key, iv, seq, plain);
    if (faultName === 'bad_chunk_tag' && frames === (fault.arg ?? 0)) ciphertext[0] ^= 0x01;
    chain = nextChain(chain, seq, final, ciphertext);
    let chainText = b64u.encode(chain);
    if (faultName === 'broken_chain' && frames === (fault.arg ?? 1)) chainText = b64u.encode(new Uint8Array(32).fill(7));
    const frame = { kiv_stream: '1.0', seq, ciphertext: b64u.encode(ciphertext), chain: chainText };
    if (final) frame.final = true;
    seq += 1;
    frames += 1;
    return frame;
  };

  if (faultName === 'frame_before_header') {
    line({ kiv_stream: '1.0', seq: 0, ciphertext: b64u.encode(sealChunk(key, iv, 0, utf8.encode('{}'))), chain: b64u.encode(chainStart) });
  }
  line(header);
  line({ kiv_stream: '1.0', type: 'status', phase: 'thinking' });
  line({ kiv_stream: '1.0', server_share: b64u.encode(serverShare) });
  line({ kiv_stream: '1.0', type: 'status', phase: 'streaming' });
  if (faultName === 'malformed_line') line('{"kiv_stream":"1.0", this line is not JSON');

  for await (const [d, isLast] of withLast(deltas)) {
    if (closed) return;
    if (faultName === 'cut' && frames >= (fault.arg ?? 2)) {
      res.destroy();
      return;
    }
    if (faultName === 'stall' && frames >= (fault.arg ?? 1)) {
      // Nothing more is sent; the connection stays open until the client gives up.
      await new Promise((resolve) => (closed ? resolve() : res.once('close', resolve)));
      return;
    }
    if (faultName === 'out_of_order' && frames === 1) seq += 1;
    const final = isLast && faultName !== 'no_final';
    line(frameAt(utf8.encode(JSON.stringify(deltaRecord(d))), final));
    await pause(frameDelayMs);
  }
  if (faultName === 'after_final') line(frameAt(utf8.encode(JSON.stringify(deltaRecord({ content: ' (late)' }))), false));
  line({ kiv_stream: '1.0', type: 'trailer' });
  if (!closed) res.end();
}
