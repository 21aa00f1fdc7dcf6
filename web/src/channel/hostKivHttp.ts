// The page side of the host's HTTP bridge for confidential requests: the streamed POST as a
// status, a content type and an ordered sequence of text chunks, with cancellation by request
// id; and the plain POST.
import { createChannel, invoke } from '@/shell/hostBridge';
import { HOST_ABORTED, hostTransferFailure } from './kivTransport';

export interface KivHttpRequest {
  url: string;
  headers: Record<string, string>;
  body: string;
}

export interface HostStreamResponse {
  status: number;
  contentType: string | null;
  textChunks: AsyncIterable<string>;
}

type StreamEvent =
  | { type: 'started'; data: { status: number; contentType?: string | null } }
  | { type: 'chunk'; data: string }
  | { type: 'done' };

function abortError(): Error {
  if (typeof DOMException === 'function') return new DOMException('Aborted', 'AbortError');
  const error = new Error('Aborted');
  error.name = 'AbortError';
  return error;
}

function newRequestId(): string {
  const source = globalThis.crypto as Crypto | undefined;
  if (source && typeof source.randomUUID === 'function') return source.randomUUID();
  const random = Math.random().toString(36).slice(2, 10).padEnd(8, '0');
  return `kiv-stream-${Date.now()}-${random}`;
}

/** The host's failure of the transfer: a stop, one of its checks of the reply, or the network. */
function asError(error: unknown, answerStarted: boolean, signal?: AbortSignal): Error {
  const message = error instanceof Error ? error.message : String(error);
  if (signal?.aborted || message.trim() === HOST_ABORTED) return abortError();
  return hostTransferFailure(message, answerStarted);
}

export function hostKivHttpPostStream(
  request: KivHttpRequest,
  signal?: AbortSignal,
): Promise<HostStreamResponse> {
  if (signal?.aborted) return Promise.reject(abortError());
  const requestId = newRequestId();
  const queue: string[] = [];
  let ended = false;
  let failure: Error | null = null;
  let wake: (() => void) | null = null;
  let started: (value: { status: number; contentType: string | null }) => void;
  let failStart: (error: Error) => void;
  let headArrived = false;
  const head = new Promise<{ status: number; contentType: string | null }>((resolve, reject) => {
    started = resolve;
    failStart = reject;
  });
  const wakeReader = () => {
    const resume = wake;
    wake = null;
    resume?.();
  };
  const recordFailure = (error: Error) => {
    if (!failure) failure = error;
    ended = true;
    if (!headArrived) failStart(error);
    wakeReader();
  };
  const cancel = () => {
    invoke('kiv_client_http_post_stream_cancel', { requestId }).catch(() => undefined);
  };
  const onAbort = () => {
    recordFailure(abortError());
    cancel();
  };
  signal?.addEventListener('abort', onAbort, { once: true });
  const stopListening = () => signal?.removeEventListener('abort', onAbort);

  const channel = createChannel<StreamEvent>((event) => {
    if (event.type === 'started') {
      headArrived = true;
      started({ status: event.data.status, contentType: event.data.contentType ?? null });
    } else if (event.type === 'chunk') {
      if (event.data !== '') queue.push(event.data);
      wakeReader();
    } else if (event.type === 'done') {
      ended = true;
      wakeReader();
    }
  });
  const call = invoke('kiv_client_http_post_stream', {
    req: { url: request.url, headers: request.headers, body: request.body },
    requestId,
    onEvent: channel,
  }).then(
    () => undefined,
    (error: unknown) => recordFailure(asError(error, headArrived, signal)),
  );

  async function* textChunks(): AsyncGenerator<string> {
    try {
      let at = 0;
      for (;;) {
        if (at < queue.length) {
          const piece = queue[at]!;
          queue[at] = '';
          at += 1;
          if (at > 1024) {
            queue.splice(0, at);
            at = 0;
          }
          yield piece;
          continue;
        }
        if (failure) throw failure;
        if (ended) break;
        await new Promise<void>((resolve) => {
          wake = resolve;
        });
      }
      await call;
      if (failure) throw failure;
    } finally {
      stopListening();
      channel.close();
    }
  }

  return head.then(
    ({ status, contentType }) => ({ status, contentType, textChunks: textChunks() }),
    (error: unknown) => {
      stopListening();
      channel.close();
      if (signal?.aborted) cancel();
      throw error;
    },
  );
}

export interface HostPostResponse {
  status: number;
  contentType: string | null;
  body: string;
}

export async function hostKivHttpPost(request: KivHttpRequest): Promise<HostPostResponse> {
  const response = await invoke<{ status: number; contentType?: string | null; body: string }>(
    'kiv_client_http_post',
    { req: { url: request.url, headers: request.headers, body: request.body } },
  );
  return {
    status: response.status,
    contentType: response.contentType ?? null,
    body: response.body,
  };
}
