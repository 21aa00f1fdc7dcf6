// The local model route against the development server's stand-in model servers on loopback
// (Ollama style, vLLM and a plain OpenAI-style server), faults included.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { armFault, startDevServerProcess, type DevServerProcess } from '@/trust/devServerProcess';
import { GuardBlockedError } from '../guard/guardErrors';
import { THINKING_END_MARKER } from '../reply/replyDisplay';
import { hasLengthNotice } from '../stopOnRepeat';
import { modelAcceptsImages } from '../models/visionSupport';
import {
  completeLocalTaskModel,
  HOSTED_CHAT_KIV_ONLY,
  HOSTED_MODELS_KIV_ONLY,
  LOCAL_WITH_REMOTE_ENDPOINT,
  listLocalModels,
  setLocalRouteHostedCheckForTests,
  streamLocalChat,
} from './localChat';
import { LocalStreamEmptyError } from './localStreamReaders';

let server: DevServerProcess;
let ollama: string;
let vllm: string;
let openai: string;

beforeAll(async () => {
  server = await startDevServerProcess();
  ollama = `${server.url}/__local/ollama`;
  vllm = `${server.url}/__local/vllm/`;
  openai = `${server.url}/__local/openai`;
}, 60_000);
afterAll(() => server.close());
afterEach(() => setLocalRouteHostedCheckForTests(null));

function chat(base: string, provider: string, model: string, text: string, extra = {}) {
  const deltas: string[] = [];
  const result = streamLocalChat({
    baseUrl: base,
    model,
    messages: [{ role: 'user', content: text }],
    preferLocalOllama: true,
    modelProvider: provider,
    onDelta: (d) => deltas.push(d),
    locale: 'en',
    maxTokens: 256,
    ...extra,
  });
  return { deltas, result };
}

describe('listLocalModels', () => {
  it.each([
    [
      'ollama',
      () => ollama,
      'ollama',
      ['llava:13b', 'nomic-embedding-text', 'qwen3:8b', 'qwen3guard-gen:0.6b'],
    ],
    ['vLLM (404 on /api/tags, header names vLLM)', () => vllm, 'vllm', ['Qwen/Qwen3.6-35B']],
    ['OpenAI-style without a vLLM header', () => openai, 'openai-compatible', ['local-model']],
  ])('%s', async (_name, base, provider, models) => {
    const list = await listLocalModels(base(), undefined, { preferLocalOllama: true });
    expect(list.modelProvider).toBe(provider);
    expect(list.models).toEqual(models);
  });

  it('a failing /api/tags answer other than 404 is the status error', async () => {
    await armFault(server.url, 'server_error', '/__local/ollama/api/tags');
    await expect(listLocalModels(ollama, undefined, { preferLocalOllama: true })).rejects.toThrow(
      'GET /api/tags: 500 {"error":"internal_error"}',
    );
  });

  it('an unreachable server gives the reachability error', async () => {
    const closed = 'http://127.0.0.1:9';
    await expect(listLocalModels(closed, undefined, { preferLocalOllama: true })).rejects.toThrow(
      /^GET \/v1\/models: cannot reach http:\/\/127\.0\.0\.1:9\/v1\/models \(fetch failed\)\. Check/,
    );
  });

  it('refuses a remote base and the hosted API', async () => {
    await expect(
      listLocalModels('https://api.example.com', undefined, { preferLocalOllama: true }),
    ).rejects.toThrow(LOCAL_WITH_REMOTE_ENDPOINT);
    setLocalRouteHostedCheckForTests(() => true);
    await expect(listLocalModels(ollama)).rejects.toThrow(HOSTED_MODELS_KIV_ONLY);
  });
});

describe('streamLocalChat, Ollama style', () => {
  it('streams thinking and answer, parts lists included', async () => {
    const { deltas, result } = chat(ollama, 'ollama', 'qwen3:8b', 'hello /think');
    const reply = await result;
    expect(reply.text).toBe(
      `Thinking about it.${THINKING_END_MARKER}Local answer to: hello /think.`,
    );
    expect(reply.finishReason).toBe('stop');
    expect(deltas.length).toBeGreaterThan(3);
    expect(deltas.at(-1)).toBe(reply.text);
  });

  it('skips blank and broken lines and joins lines split across chunks', async () => {
    const reply = await chat(ollama, 'ollama', 'qwen3:8b', '/fault malformed_line').result;
    expect(reply.text).toBe('Local answer to: /fault malformed_line.');
  });

  it('a last line without a line feed still ends with "length" and the notice', async () => {
    const reply = await chat(ollama, 'ollama', 'qwen3:8b', '/fault length').result;
    expect(reply.finishReason).toBe('length');
    expect(hasLengthNotice(reply.text)).toBe(true);
  });

  it('a reply of thinking alone is the thinking and the marker', async () => {
    const reply = await chat(ollama, 'ollama', 'qwen3:8b', '/fault thinking_only').result;
    expect(reply.text).toBe(`Only thinking here.${THINKING_END_MARKER}`.trim());
  });

  it('an error line "guard_blocked" is a stream-phase block', async () => {
    const error = await chat(ollama, 'ollama', 'qwen3:8b', '/fault guard_blocked').result.catch(
      (e: unknown) => e,
    );
    expect(error).toBeInstanceOf(GuardBlockedError);
    expect((error as GuardBlockedError).phase).toBe('stream');
  });

  it('a server that stops mid-stream fails after the text that arrived', async () => {
    const { deltas, result } = chat(ollama, 'ollama', 'qwen3:8b', '/fault cut:3');
    await expect(result).rejects.toThrow();
    expect(deltas.at(-1)).toBe('Local answer to: ');
  });

  it('an empty stream names the address and the model', async () => {
    await expect(chat(ollama, 'ollama', 'qwen3:8b', '/fault empty').result).rejects.toThrow(
      new RegExp(`^Empty assistant stream from ${ollama}/api/chat \\(model "qwen3:8b"\\)\\.`),
    );
  });

  it('a refused picture is remembered as no vision for that endpoint and model', async () => {
    const key = `${ollama.toLowerCase()}`;
    expect(modelAcceptsImages(key, 'qwen3:8b', [])).toBe(true);
    const { result } = chat(ollama, 'ollama', 'qwen3:8b', 'look', {
      messages: [{ role: 'user', content: 'look', images: [{ base64: 'aGk=' }] }],
    });
    await expect(result).rejects.toThrow(/^POST \/api\/chat: 400 .*does not support images/);
    expect(modelAcceptsImages(key, 'qwen3:8b', [])).toBe(false);
  });

  it('sends pictures to a vision model', async () => {
    const reply = await chat(ollama, 'ollama', 'llava:13b', 'look', {
      messages: [{ role: 'user', content: 'look', images: [{ base64: 'aGk=' }] }],
    }).result;
    expect(reply.text).toBe('Local answer to: look with 1 image(s).');
  });

  it('refuses a remote base and plain chat on the hosted API', async () => {
    await expect(chat('https://api.example.com', 'ollama', 'm', 'hi').result).rejects.toThrow(
      LOCAL_WITH_REMOTE_ENDPOINT,
    );
    setLocalRouteHostedCheckForTests(() => true);
    await expect(
      chat(ollama, 'ollama', 'qwen3:8b', 'hi', { preferLocalOllama: false }).result,
    ).rejects.toThrow(HOSTED_CHAT_KIV_ONLY);
  });
});

describe('streamLocalChat, OpenAI style (vLLM)', () => {
  it.each([
    ['plain', 'hello', 'Local answer to: hello.', 'stop'],
    [
      'broken lines and split lines',
      '/fault malformed_line',
      'Local answer to: /fault malformed_line.',
      'stop',
    ],
    [
      'thinking',
      'hi /think',
      `Thinking about it.${THINKING_END_MARKER}Local answer to: hi /think.`,
      'stop',
    ],
  ])('%s', async (_name, text, expected, finish) => {
    const reply = await chat(vllm, 'vllm', 'Qwen/Qwen3.6-35B', text).result;
    expect(reply.text).toBe(expected);
    expect(reply.finishReason).toBe(finish);
  });

  it('"length" appends the notice', async () => {
    const reply = await chat(vllm, 'vllm', 'Qwen/Qwen3.6-35B', '/fault length').result;
    expect(hasLengthNotice(reply.text)).toBe(true);
  });

  it('a server that stops mid-stream fails', async () => {
    await expect(chat(vllm, 'vllm', 'Qwen/Qwen3.6-35B', '/fault cut:2').result).rejects.toThrow();
  });

  it('an empty stream names the chat-completions address', async () => {
    await expect(chat(vllm, 'vllm', 'Qwen/Qwen3.6-35B', '/fault empty').result).rejects.toThrow(
      `Empty assistant stream from ${server.url}/__local/vllm/v1/chat/completions (model "Qwen/Qwen3.6-35B").`,
    );
    expect(LocalStreamEmptyError).toBeDefined();
  });

  it('a server whose models came from /v1/models is chatted with in that dialect', async () => {
    const list = await listLocalModels(openai, undefined, { preferLocalOllama: true });
    const reply = await chat(openai, list.modelProvider, 'local-model', 'hi there').result;
    expect(reply.text).toBe('Local answer to: hi there.');
  });
});

describe('completeLocalTaskModel', () => {
  it('answers with the trimmed text', async () => {
    await expect(
      completeLocalTaskModel({
        baseUrl: ollama,
        model: 'qwen3:8b',
        messages: [{ role: 'user', content: 'title please' }],
        preferLocalOllama: true,
      }),
    ).resolves.toBe('Local answer to: title please.');
  });

  it.each([
    ['Ollama', () => ollama, 'ollama', 'qwen3:8b'],
    ['vLLM', () => vllm, 'vllm', 'Qwen/Qwen3.6-35B'],
    ['OpenAI-style', () => openai, 'openai-compatible', 'local-model'],
  ])('asks a %s server in its own dialect', async (_name, base, provider, model) => {
    await expect(
      completeLocalTaskModel({
        baseUrl: base(),
        model,
        messages: [{ role: 'user', content: 'a title' }],
        preferLocalOllama: true,
        modelProvider: provider,
      }),
    ).resolves.toBe('Local answer to: a title.');
  });
});
