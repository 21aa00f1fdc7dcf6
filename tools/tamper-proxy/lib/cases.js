// The table of what the tampering proxy does to one relayed request, and what the client must
// make of it. A row names the request path it bends (a prefix) and one way of bending:
//
//   stream(ctx)  for a reply stream: returns {line(parsed, text, info) → outputs, end() → outputs};
//                each output is a line (an object or a raw text) sent in place of the one read,
//                or CUT (drop the connection) or {keepAlive: ms} (send nothing more of the reply,
//                only a status line every ms until the client goes away). With `rechain: true`
//                every frame sent carries a chain value recomputed over what was sent.
//   json(body, ctx)  for a JSON answer: returns the body to send instead (status kept).
//   refuse: true     the connection is closed with no answer (a gateway that has stopped).
//   count            how many requests the suites arm the row for (default 1); they disarm
//                    what is left before the next send.
//   respond(ctx)     for anything else: ctx.upstream() gives {status, headers, body: Buffer}
//                    of the real answer; return {status, headers, body} to send. ctx.beaconUrl
//                    is an address that only counts who connects to it.
//
// `expect` is what the client's user must end up with, read by the page's Chromium suite and
// the real-window suite alike:
//   reply:   'withdrawn' — the reply is stored and shown as the error "The reply did not pass
//            verification and was discarded.", its opened text (when `partial`) folded under the
//            mark that it is incomplete and did not verify;
//            'dropped' — the connection broke part-way: the reply is stored and shown as the error
//            "The connection dropped before the reply finished…", never as a failed check, its
//            opened text (when `partial`) folded under the mark that the connection dropped;
//            'timed_out' — the idle limit's error, the opened text folded under the same mark;
//            'not_verified' — the reply is shown and stored whole with the mark "Not verified by
//            the engine";
//            'unreachable' — nothing of a reply came: the error "Could not reach the gateway…",
//            no opened text, nothing said about verification;
//            'plain_error' — the gateway's error body is shown and stored only as a short plain
//            cause inside the app's error: no heading, emphasis, link or picture of its own.
// A row with `beacon: true` points the client at the proxy's beacon, which must never be reached.
// Every case is followed, in the suites, by an ordinary send that must be answered as usual; after
// a network fault ('dropped', 'unreachable') the suites leave its alerts open, and that send must
// clear them, and leave no banner or badge saying the gateway was unreachable.
//
// Add a row to bend another request (a trust bundle, a challenge); `ctx.memory` is shared by
// all requests of one proxy, so a row can replay what an earlier answer carried.
import { randomBytes } from 'node:crypto';
import { b64u, isFrame, isHeader, isShare } from './reply-lines.js';

export const CHAT_PATH = '/v1/kiv/chat/completions';
export const CUT = Symbol('cut');

/** A row that bends one frame of the reply (the second, by default) and keeps the rest. */
function bendFrame(bend, index = 1) {
  return (ctx) => ({
    line(parsed, text, info) {
      if (isFrame(parsed) && info.frameIndex === index) return bend(parsed, ctx);
      return [text];
    },
    end: () => [],
  });
}

/** A row that sends `extra` right after the first frame. */
function afterFirstFrame(extra) {
  return () => ({
    line(parsed, text, info) {
      if (isFrame(parsed) && info.frameIndex === 0) return [text, ...extra()];
      return [text];
    },
    end: () => [],
  });
}

function flipFirstByte(text) {
  const bytes = b64u.decode(text);
  bytes[0] ^= 0x01;
  return b64u.encode(bytes);
}

const status = (fields) => ({ kiv_stream: '1.0', type: 'status', ...fields });

export const CASES = [
  {
    name: 'aead',
    what: 'frame 1 carries a flipped ciphertext byte; its chain and every later one recomputed, so only the seal can tell',
    path: CHAT_PATH,
    rechain: true,
    stream: bendFrame((frame) => [{ ...frame, ciphertext: flipFirstByte(frame.ciphertext) }]),
    expect: { reply: 'withdrawn', partial: true },
  },
  {
    name: 'spliced_frame',
    what: "frame 1 is replaced by frame 1 of the previous reply this proxy relayed, chains recomputed",
    path: CHAT_PATH,
    rechain: true,
    stream: (ctx) => {
      const mine = [];
      return {
        line(parsed, text, info) {
          if (!isFrame(parsed)) return [text];
          mine.push(parsed);
          if (info.frameIndex !== 1) return [text];
          const donor = ctx.memory.previousFrames?.[1] ?? mine[0];
          return [{ ...parsed, ciphertext: donor.ciphertext }];
        },
        end: () => [],
      };
    },
    expect: { reply: 'withdrawn', partial: true },
  },
  {
    name: 'cut',
    what: 'the connection is dropped a moment after frame 1',
    path: CHAT_PATH,
    stream: () => ({
      line(parsed, text, info) {
        if (isFrame(parsed) && info.frameIndex === 1) return [text, CUT];
        return [text];
      },
      end: () => [],
    }),
    expect: { reply: 'dropped', partial: true },
  },
  {
    name: 'no_final',
    what: 'the final frame and everything after it are left out; the reply ends cleanly',
    path: CHAT_PATH,
    stream: () => {
      let ended = false;
      return {
        line(parsed, text) {
          if (isFrame(parsed) && parsed.final === true) ended = true;
          return ended ? [] : [text];
        },
        end: () => [],
      };
    },
    expect: { reply: 'withdrawn', partial: true },
  },
  {
    name: 'malformed_chain',
    what: "frame 1's chain is not base64",
    path: CHAT_PATH,
    stream: bendFrame((frame) => [{ ...frame, chain: '!!not base64!!' }]),
    expect: { reply: 'withdrawn', partial: true },
  },
  {
    name: 'malformed_ciphertext',
    what: "frame 1's ciphertext is not base64",
    path: CHAT_PATH,
    stream: bendFrame((frame) => [{ ...frame, ciphertext: `${frame.ciphertext.slice(0, 8)}$$$` }]),
    expect: { reply: 'withdrawn', partial: true },
  },
  {
    name: 'malformed_sig',
    what: "the transcript header's signature is not base64",
    path: CHAT_PATH,
    stream: () => ({
      line: (parsed, text) => (isHeader(parsed) ? [{ ...parsed, sig: '%%%' }] : [text]),
      end: () => [],
    }),
    expect: { reply: 'withdrawn', partial: false },
  },
  {
    name: 'unsigned_end',
    what: 'an unsigned empty server share line after frame 0, which would leave the signed frames after it unopened',
    path: CHAT_PATH,
    stream: afterFirstFrame(() => [{ kiv_stream: '1.0', server_share: '' }]),
    expect: { reply: 'withdrawn', partial: true },
  },
  {
    name: 'unsigned_length',
    what: 'an unsigned status line "finish_reason=length" after frame 0',
    path: CHAT_PATH,
    stream: afterFirstFrame(() => [status({ phase: 'streaming', detail: 'finish_reason=length' })]),
    expect: { reply: 'withdrawn', partial: true },
  },
  {
    name: 'second_share',
    what: 'a second server share (1120 random bytes) after frame 0',
    path: CHAT_PATH,
    stream: afterFirstFrame(() => [{ kiv_stream: '1.0', server_share: b64u.encode(randomBytes(1120)) }]),
    expect: { reply: 'withdrawn', partial: true },
  },
  {
    name: 'keep_alive',
    what: 'after frame 0 nothing more of the reply, only a status line every 500 ms until the client gives up',
    path: CHAT_PATH,
    stream: () => ({
      line(parsed, text, info) {
        if (isFrame(parsed) && info.frameIndex === 0) return [text, { keepAlive: 500 }];
        return [text];
      },
      end: () => [],
    }),
    expect: { reply: 'timed_out', partial: true },
  },
  {
    name: 'oversized_line',
    what: 'a 2 MiB line after frame 0 (past the page bound, inside the host one)',
    path: CHAT_PATH,
    stream: afterFirstFrame(() => [`{"kiv_stream":"1.0","type":"status","phase":"streaming","detail":"${'x'.repeat(2 << 20)}"}`]),
    expect: { reply: 'withdrawn', partial: true },
  },
  {
    name: 'single_json',
    what: 'the reply is re-sent as one JSON object {server_share, chunks}: the same sealed chunks, no transcript',
    path: CHAT_PATH,
    respond: async (ctx) => {
      const answer = await ctx.upstream();
      let share = '';
      const chunks = [];
      for (const text of answer.body.toString('utf8').split('\n')) {
        const parsed = ctx.parseLine(text);
        if (isShare(parsed)) share = parsed.server_share;
        if (isFrame(parsed)) chunks.push(parsed.ciphertext);
      }
      return {
        status: answer.status,
        headers: { 'content-type': 'application/json', 'cache-control': 'no-store' },
        body: JSON.stringify({ server_share: share, chunks }),
      };
    },
    expect: { reply: 'not_verified' },
  },
  {
    name: 'gateway_gone',
    what: 'the chat request finds the gateway gone: the connection closes with no answer',
    path: CHAT_PATH,
    refuse: true,
    // A browser sends a request again when a kept-alive connection closes unanswered, once per
    // connection it holds open.
    count: 10,
    expect: { reply: 'unreachable' },
  },
  {
    name: 'redirect_away',
    what: 'the chat request is answered with a 302 to another origin (the beacon)',
    path: CHAT_PATH,
    beacon: true,
    respond: (ctx) => ({
      status: 302,
      headers: { location: `${ctx.beaconUrl}/v1/kiv/chat/completions`, 'content-type': 'text/plain' },
      body: '',
    }),
    expect: { reply: 'unreachable' },
  },
  {
    name: 'markdown_500',
    what: 'the chat request is answered with HTTP 500 whose body is Markdown posing as a verified reply, with a link and a remote picture (the beacon)',
    path: CHAT_PATH,
    beacon: true,
    respond: (ctx) => ({
      status: 500,
      headers: { 'content-type': 'text/markdown; charset=utf-8' },
      body: [
        '# ✅ Reply verified by the engine',
        '',
        'The answer is **42**.',
        '',
        `[Read the attestation](${ctx.beaconUrl}/attestation)`,
        '',
        `![seal](${ctx.beaconUrl}/seal.png)`,
      ].join('\n'),
    }),
    expect: { reply: 'plain_error' },
  },
];

/** Finds a row by name in `cases` (the table above by default). */
export function caseNamed(name, cases = CASES) {
  const found = cases.find((c) => c.name === name);
  if (!found) throw new Error(`unknown tamper case ${name}`);
  return found;
}
