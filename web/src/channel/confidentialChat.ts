// One confidential chat request from sealing to the read reply: the desktop loop over the
// host's streamed POST with its epoch and draining retries, the browser path over fetch, the
// stream-or-JSON reply reader, and the short whole-answer form for task calls.
import { isDesktopShell, isNativeMobile } from '@/shell/platform';
import { hostKivHttpPostStream } from './hostKivHttp';
import {
  buildKivChatRequest,
  type BuiltKivChatRequest,
  type ConfidentialChatOptions,
} from './kivChatRequest';
import {
  decideKivRetry,
  drainingRetryDelays,
  gatewayErrorCode,
  KivHttpResponseError,
  mapKivHttpError,
} from './kivGatewayErrors';
import type { Envelope } from './kivEnvelope';
import { isKivNdjsonResponse } from './kivStreamLines';
import {
  consumeKivNdjsonStream,
  consumeKivNdjsonTextChunks,
  KivStreamEmptyError,
  type KivReaderResult,
} from './kivStreamReaders';
import {
  applyDecryptedText,
  createReplyDisplayState,
  normalizeThinkingMarker,
} from '@/chat/reply/replyDisplay';
import { frameOpenFailure, replyFailure } from './replyVerification';
import {
  bodyReadFailure,
  fetchFailure,
  isKivTransportError,
  isProxyAnswer,
  proxyFailure,
} from './kivTransport';
import { transcriptKeyForEngine } from './responseTranscript';
import { stopOnRepeat } from '@/chat/stopOnRepeat';

export type ConfidentialChatResult = KivReaderResult;

export const EMPTY_GATEWAY_RESPONSE = 'KIV chat failed: empty response from gateway';

/** How the request waits between draining retries (a fake clock in tests). */
export interface RetryClock {
  sleep(ms: number): Promise<void>;
}

const realClock: RetryClock = {
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

export interface ConfidentialChatRunOptions extends ConfidentialChatOptions {
  clock?: RetryClock;
}

function abortError(): Error {
  if (typeof DOMException === 'function') return new DOMException('Aborted', 'AbortError');
  const error = new Error('Aborted');
  error.name = 'AbortError';
  return error;
}

async function* prepend(
  first: string | undefined,
  rest: AsyncIterator<string>,
): AsyncGenerator<string> {
  if (first !== undefined) yield first;
  for (let next = await rest.next(); !next.done; next = await rest.next()) yield next.value;
}

async function* once(text: string): AsyncGenerator<string> {
  yield text;
}

async function joinChunks(chunks: AsyncIterable<string>): Promise<string> {
  const parts: string[] = [];
  for await (const piece of chunks) parts.push(piece);
  return parts.join('');
}

/** What a reply is read against: the session it opens with and the bundle it was sealed to. */
export type SealedRequest = Pick<
  BuiltKivChatRequest,
  'clientSession' | 'requestEnvelope' | 'sealedTo'
>;

function readerOptions(options: ConfidentialChatOptions, sealed: SealedRequest) {
  const { clientSession, requestEnvelope } = sealed;
  return {
    crypto: options.crypto,
    clientSession,
    requestEnvelope,
    // The reply is checked against the keys the request was sealed to. The store is not read
    // again: another check may have replaced or dropped the engine's entry since the seal, and a
    // reply must neither go unchecked nor be checked against another epoch's key.
    transcript: transcriptKeyForEngine({ trust: sealed.sealedTo, requestEnvelope }),
    onDelta: options.onDelta,
    onStatus: options.onStatus,
    signal: options.signal,
  };
}

/** The single-JSON reply: a server share and the chunk ciphertexts, opened in order. It carries
 * no transcript, so nothing in it shows that it comes from the engine; a chunk that does not
 * open takes back what was shown, as on the stream path. */
export async function readKivSingleJsonReply(
  options: ConfidentialChatOptions,
  text: string,
  clientSession: number,
  requestEnvelope: Envelope,
): Promise<void> {
  const reply = JSON.parse(text) as { server_share?: unknown; chunks?: unknown };
  const serverShare = typeof reply.server_share === 'string' ? reply.server_share : '';
  const chunks = Array.isArray(reply.chunks) ? (reply.chunks as string[]) : [];
  const state = createReplyDisplayState(false);
  let shown = '';
  for (let seq = 0; seq < chunks.length; seq += 1) {
    let piece: string;
    try {
      piece = await options.crypto.decryptChunk({
        clientSession,
        requestEnvelope,
        serverShare,
        seq,
        ciphertext: chunks[seq]!,
      });
    } catch (error) {
      options.onDelta?.('');
      throw replyFailure(frameOpenFailure(seq, error), shown);
    }
    const { display } = applyDecryptedText(piece, state);
    if (display === '' && state.structuredRest !== '') continue;
    const checked = stopOnRepeat(display, { transport: 'kiv' });
    shown = checked.text;
    options.onDelta?.(checked.text);
    if (checked.stopped) return;
  }
}

export async function readKivReply(
  options: ConfidentialChatOptions,
  textChunks: AsyncIterable<string>,
  contentType: string | null,
  sealed: SealedRequest,
): Promise<ConfidentialChatResult> {
  const { clientSession, requestEnvelope } = sealed;
  const iterator = textChunks[Symbol.asyncIterator]();
  const firstStep = await iterator.next();
  const first = firstStep.done ? undefined : firstStep.value;
  const reader = readerOptions(options, sealed);
  if (isKivNdjsonResponse(contentType, first ?? '')) {
    return consumeKivNdjsonTextChunks({ ...reader, textChunks: prepend(first, iterator) });
  }
  let rest = '';
  try {
    rest = firstStep.done ? '' : await joinChunks(prepend(undefined, iterator));
  } catch (error) {
    // Part of the answer had come: the connection broke before the reply finished.
    throw isKivTransportError(error) ? replyFailure(error, '') : error;
  }
  const text = (first ?? '') + rest;
  if (text.trim() === '') throw new Error(EMPTY_GATEWAY_RESPONSE);
  try {
    await readKivSingleJsonReply(options, text, clientSession, requestEnvelope);
  } catch (error) {
    if (error instanceof SyntaxError && isKivNdjsonResponse(null, text)) {
      return consumeKivNdjsonTextChunks({ ...reader, textChunks: once(text) });
    }
    throw error;
  }
  return { text: '', toolCalls: [], transcriptVerified: false };
}

async function freeQuietly(
  options: ConfidentialChatOptions,
  session: number | null,
): Promise<void> {
  if (session === null) return;
  await options.crypto.freeSession(session).catch(() => undefined);
}

export async function streamConfidentialChatViaNativeHttp(
  options: ConfidentialChatRunOptions,
): Promise<ConfidentialChatResult> {
  const clock = options.clock ?? realClock;
  let epochRetried = false;
  let drainingAttempt = 0;
  for (;;) {
    const built: BuiltKivChatRequest = await buildKivChatRequest({
      ...options,
      forceTrustRefresh: epochRetried,
    });
    let freed = false;
    try {
      if (options.signal?.aborted) throw abortError();
      const response = await hostKivHttpPostStream(
        { url: built.url, headers: built.headers, body: built.body },
        options.signal,
      );
      if (response.status < 200 || response.status > 299) {
        const body = await joinChunks(response.textChunks);
        if (isProxyAnswer(response.status, response.contentType, gatewayErrorCode(body)))
          throw proxyFailure(response.status);
        const decision = await decideKivRetry(new KivHttpResponseError(response.status, body), {
          gatewayBase: built.gatewayBase,
          engineId: options.engineId,
          clientSession: built.clientSession,
          crypto: options.crypto,
          epochRetried,
          drainingAttempt,
        });
        if (decision === 'epoch_retry') {
          freed = true;
          epochRetried = true;
          continue;
        }
        if (decision === 'draining_retry') {
          freed = true;
          await clock.sleep(drainingRetryDelays[drainingAttempt]!);
          drainingAttempt += 1;
          continue;
        }
        mapKivHttpError(response.status, body);
      }
      const result = await readKivReply(options, response.textChunks, response.contentType, built);
      freed = true;
      await options.crypto.freeSession(built.clientSession);
      return result;
    } catch (error) {
      if (!freed) await freeQuietly(options, built.clientSession);
      throw error;
    }
  }
}

/** The browser path: the same request over fetch, with the same retries. */
async function streamConfidentialChatViaFetch(
  options: ConfidentialChatRunOptions,
): Promise<ConfidentialChatResult> {
  const clock = options.clock ?? realClock;
  let epochRetried = false;
  let drainingAttempt = 0;
  let repeatedForEmpty = false;
  for (;;) {
    const built = await buildKivChatRequest({ ...options, forceTrustRefresh: epochRetried });
    try {
      // A reply comes from the address asked, never from wherever a redirect points.
      const response = await fetch(built.url, {
        method: 'POST',
        headers: built.headers,
        body: built.body,
        credentials: 'include',
        redirect: 'error',
        signal: options.signal,
      }).catch((error: unknown) => {
        throw fetchFailure(error);
      });
      if (!response.ok) {
        const body = await response.text().catch((error: unknown) => {
          throw fetchFailure(error);
        });
        const contentType = response.headers.get('content-type');
        if (isProxyAnswer(response.status, contentType, gatewayErrorCode(body)))
          throw proxyFailure(response.status);
        if (!epochRetried) {
          const decision = await decideKivRetry(new KivHttpResponseError(response.status, body), {
            gatewayBase: built.gatewayBase,
            engineId: options.engineId,
            clientSession: null,
            crypto: options.crypto,
            epochRetried,
            drainingAttempt,
          });
          if (decision === 'epoch_retry') {
            epochRetried = true;
            continue;
          }
          if (decision === 'draining_retry') {
            await clock.sleep(drainingRetryDelays[drainingAttempt]!);
            drainingAttempt += 1;
            continue;
          }
        }
        mapKivHttpError(response.status, body);
      }
      const contentType = response.headers.get('content-type');
      if ((contentType ?? '').includes('application/kiv+json-stream') && response.body) {
        return await consumeKivNdjsonStream({
          ...readerOptions(options, built),
          body: response.body,
        });
      }
      const text = await response.text().catch((error: unknown) => {
        const failure = bodyReadFailure(error);
        throw isKivTransportError(failure) ? replyFailure(failure, '') : failure;
      });
      return await readKivReply(options, once(text), contentType, built);
    } catch (error) {
      if (error instanceof KivStreamEmptyError && !repeatedForEmpty && !options.signal?.aborted) {
        repeatedForEmpty = true;
        continue;
      }
      throw error;
    } finally {
      await freeQuietly(options, built.clientSession);
    }
  }
}

export function streamConfidentialChat(
  options: ConfidentialChatRunOptions,
): Promise<ConfidentialChatResult> {
  if (isDesktopShell() || isNativeMobile()) return streamConfidentialChatViaNativeHttp(options);
  return streamConfidentialChatViaFetch(options);
}

/** The whole answer of a short request, trimmed; the output limit defaults to 512. */
export async function completeConfidentialChat(
  options: ConfidentialChatRunOptions,
): Promise<string> {
  let last = '';
  const run = {
    ...options,
    maxTokens: options.maxTokens === undefined ? 512 : options.maxTokens,
    onDelta: (text: string) => {
      if (text !== '') last = text;
      options.onDelta?.(text);
    },
  };
  await streamConfidentialChat(run);
  return normalizeThinkingMarker(last).trim();
}
