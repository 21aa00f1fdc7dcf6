// How the page reaches a model server on this machine or the local network. On the desktop
// posts go through the host's HTTP bridge (no browser origin rules, streamed replies as text
// chunks, cancelled with the caller's signal); elsewhere the page posts by itself. Requests to
// a local server carry no authorisation and no cookies.
import { isDesktopShell } from '@/shell/platform';
import { hostKivHttpPost, hostKivHttpPostStream } from '@/channel/hostKivHttp';

export interface LocalStreamResponse {
  status: number;
  textChunks: AsyncIterable<string>;
}

export interface LocalTextResponse {
  status: number;
  body: string;
  header(name: string): string | null;
}

export interface LocalHttp {
  /** Whether posts go through the host (the error texts name the whole URL then). */
  readonly viaHost: boolean;
  postStream(url: string, body: string, signal?: AbortSignal): Promise<LocalStreamResponse>;
  post(url: string, body: string, signal?: AbortSignal): Promise<LocalTextResponse>;
  get(url: string, signal?: AbortSignal): Promise<LocalTextResponse>;
}

const JSON_HEADERS = { 'Content-Type': 'application/json' };

async function* decodedChunks(body: ReadableStream<Uint8Array>): AsyncIterable<string> {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      const text = decoder.decode(value, { stream: true });
      if (text !== '') yield text;
    }
    const tail = decoder.decode();
    if (tail !== '') yield tail;
  } finally {
    reader.releaseLock();
  }
}

async function* oneChunk(text: string): AsyncIterable<string> {
  if (text !== '') yield text;
}

function fromFetch(response: Response, body: string): LocalTextResponse {
  return { status: response.status, body, header: (name) => response.headers.get(name) };
}

export class NoResponseBodyError extends Error {
  constructor() {
    super('No response body');
    this.name = 'NoResponseBodyError';
  }
}

/** The page's own requests (browser, mobile shell, tests). */
export const pageLocalHttp: LocalHttp = {
  viaHost: false,
  async postStream(url, body, signal) {
    const response = await fetch(url, {
      method: 'POST',
      headers: JSON_HEADERS,
      body,
      signal,
      credentials: 'omit',
    });
    if (!response.ok)
      return { status: response.status, textChunks: oneChunk(await response.text()) };
    if (!response.body) throw new NoResponseBodyError();
    return { status: response.status, textChunks: decodedChunks(response.body) };
  },
  async post(url, body, signal) {
    const response = await fetch(url, {
      method: 'POST',
      headers: JSON_HEADERS,
      body,
      signal,
      credentials: 'omit',
    });
    return fromFetch(response, await response.text());
  },
  async get(url, signal) {
    const response = await fetch(url, { method: 'GET', signal, credentials: 'omit' });
    return fromFetch(response, await response.text());
  },
};

/** The desktop: posts through the host's bridge, model lists by the page. */
export const hostLocalHttp: LocalHttp = {
  viaHost: true,
  async postStream(url, body, signal) {
    const response = await hostKivHttpPostStream({ url, headers: JSON_HEADERS, body }, signal);
    return { status: response.status, textChunks: response.textChunks };
  },
  async post(url, body, signal) {
    if (signal?.aborted) throw signal.reason ?? new DOMException('Aborted', 'AbortError');
    const response = await hostKivHttpPost({ url, headers: JSON_HEADERS, body });
    const contentType = response.contentType;
    return {
      status: response.status,
      body: response.body,
      header: (name) => (name.toLowerCase() === 'content-type' ? contentType : null),
    };
  },
  get: pageLocalHttp.get,
};

let override: LocalHttp | null = null;

export function localHttp(): LocalHttp {
  if (override) return override;
  return isDesktopShell() ? hostLocalHttp : pageLocalHttp;
}

/** Tests only: the transport every local request uses. */
export function setLocalHttpForTests(http: LocalHttp | null): void {
  override = http;
}

export async function readAll(chunks: AsyncIterable<string>): Promise<string> {
  let text = '';
  for await (const chunk of chunks) text += chunk;
  return text;
}
