import { describe, expect, it } from 'vitest';
import { readAssistantMeta } from '../../reply/assistantMeta';
import type { TurnEnvironment } from '../chatTurnRunner';
import { createTurnHarness, storedMessages } from '../turnTestHarness';

// A send with no model to answer it says why, in the first form that applies, and the sends
// queued behind it still go.
describe('a send without a model', () => {
  const rows: { name: string; env: Partial<TurnEnvironment>; reply: string }[] = [
    {
      name: 'what a confidential send still needs',
      env: {
        setupGuidance: () => ({
          title: 'Choose an engine',
          body: 'Pick an engine in the confidential settings.',
        }),
        chatApiError: () => 'never shown',
      },
      reply: '**Error** — Choose an engine\n\nPick an engine in the confidential settings.',
    },
    {
      name: "why the chat API's list failed",
      env: { setupGuidance: () => null, chatApiError: () => 'HTTP 502 from /api/tags' },
      reply: '**Error** — HTTP 502 from /api/tags',
    },
    {
      name: 'that the chat API listed none',
      env: { setupGuidance: () => null, chatApiError: () => '  ' },
      reply:
        '**Error** — No models at http://127.0.0.1:1. Ensure the chat API is running and GET /api/tags returns models.',
    },
  ];

  it.each(rows)('says $name', async ({ env, reply }) => {
    // The list is empty for the first turn; a model appears before the queued send runs.
    let asked = 0;
    const h = createTurnHarness({
      ...env,
      models: () => (asked++ === 0 ? [] : ['sim-chat-1@quorvel']),
    });
    await h.store.createChat('c1');
    h.screen.active = 'c1';
    const first = h.runner.sendUserMessage('Hello?');
    const second = h.runner.sendUserMessage('Still there?');
    expect(await first).toBe(true);
    expect(await second).toBe(true);
    const replies = (await storedMessages(h)).filter((m) => m.role === 'assistant');
    expect(replies.map((m) => readAssistantMeta(m.content).body)).toEqual([reply, 'Plain answer.']);
  });
});
