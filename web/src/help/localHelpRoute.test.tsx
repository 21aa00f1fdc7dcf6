// The help sheet on the local model route: the chat's local server answers the question,
// against the development server's stand-in Ollama and vLLM servers on loopback.
import { screen, waitFor } from '@testing-library/react';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import type { ChatContextValue, InferenceTransport } from '@/chat/ChatContext';
import { fakeChat, renderWithChat } from '@/chat/testing/fakeChatContext';
import { startDevServerProcess, type DevServerProcess } from '@/trust/devServerProcess';
// Loaded up front, so the lazily loaded sheet is ready when the test waits for it.
import './HelpSheet';
import '@/kit/markdown/MarkdownRenderer';
import { HelpSheetHost } from './HelpSheetHost';

let server: DevServerProcess;

beforeAll(async () => {
  server = await startDevServerProcess();
}, 60_000);
afterAll(() => server.close());

function askLocally(
  route: () => InferenceTransport,
  model = 'qwen3:8b',
  overrides: Partial<ChatContextValue> = {},
) {
  const prepare = vi.fn(async () => true);
  const chat = fakeChat({
    helpSheet: { open: true, mode: 'ask', question: 'How do I export a PDF?', seq: 1 },
    chatModels: {
      mode: 'local',
      chosenModel: model,
      taskModel: model,
    } as ChatContextValue['chatModels'],
    resolveInferenceTransportForOperation: route,
    prepareHostedTaskModel: prepare,
    remoteAppConfig: null,
    ...overrides,
  });
  renderWithChat(chat, <HelpSheetHost />);
  return { prepare };
}

describe('help answers on the local route', () => {
  it.each([
    ['an Ollama server', 'ollama', 'ollama', 'qwen3:8b'],
    ['a vLLM server', 'vllm', 'vllm', 'Qwen/Qwen3.6-35B'],
  ])('%s answers with the local chat model', async (_name, path, provider, model) => {
    const { prepare } = askLocally(
      () => ({ ok: true, transport: 'local', baseUrl: `${server.url}/__local/${path}`, provider }),
      model,
    );
    const answer = await screen.findByTestId('help-answer', {}, { timeout: 10_000 });
    await waitFor(() => expect(answer).toHaveAttribute('data-streaming', 'false'), {
      timeout: 10_000,
    });
    expect(answer).toHaveTextContent('Local answer to: How do I export a PDF?');
    expect(screen.queryByTestId('help-error')).toBeNull();
    expect(prepare).not.toHaveBeenCalled();
  });

  it('a local mode without a reachable server says so and asks nothing', async () => {
    const { prepare } = askLocally(() => ({ ok: false, transport: 'local', baseUrl: '' }));
    expect(await screen.findByTestId('help-error', {}, { timeout: 10_000 })).toHaveTextContent(
      'Local is selected, but no verified Local endpoint is reachable.',
    );
    expect(prepare).not.toHaveBeenCalled();
  });
});
