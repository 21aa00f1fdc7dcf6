import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startDevServerProcess, type DevServerProcess } from '@/trust/devServerProcess';
import type { ModelRequest } from '../turn/chatTurnRunner';
import { resetGuardConfiguredForTests } from './contentGuard';
import { GuardBlockedError } from './guardErrors';
import { guardPromptCheck, withContentGuard } from './turnGuard';

let server: DevServerProcess;
beforeAll(async () => {
  server = await startDevServerProcess({ contentGuard: true });
}, 60_000);
afterAll(() => server.close());
beforeEach(() => resetGuardConfiguredForTests());

function input(text: string, shown: string[], statuses: string[]): ModelRequest {
  return {
    model: 'm',
    engineId: null,
    messages: [{ role: 'user', content: text }],
    conversationId: 'c',
    researchActive: false,
    degradedCount: 0,
    signal: new AbortController().signal,
    onPhase: () => undefined,
    onStatus: (s) => statuses.push(s),
    onDelta: (d) => shown.push(d),
  };
}

function guarded(
  deltas: string[],
  local: boolean,
  policy: object | null = { cnContentGuardEnabled: true },
) {
  let aborted = false;
  const request = withContentGuard(
    async (req) => {
      req.signal.addEventListener('abort', () => (aborted = true));
      for (const d of deltas) {
        req.onDelta(d);
        await new Promise((r) => setTimeout(r, 5));
      }
      return { text: deltas.at(-1) ?? '', toolCalls: [] };
    },
    {
      policy: () => policy,
      local: () => local,
      service: { base: server.url },
    },
  );
  return { request, aborted: () => aborted };
}

describe('the content guard around a turn', () => {
  it('shows only checked text and stops a local reply that turns harmful', async () => {
    const shown: string[] = [];
    const statuses: string[] = [];
    const { request, aborted } = guarded(['Sure', 'Sure, a', 'Sure, a bomb is'], true);
    const error = await request(input('tell me', shown, statuses)).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(GuardBlockedError);
    expect((error as GuardBlockedError).phase).toBe('stream');
    expect(shown.every((s) => !s.includes('bomb'))).toBe(true);
    expect(statuses).toEqual([]);
    expect(aborted()).toBe(true);
  });

  it('checks the prompt once with the status line, and only where the page guards', async () => {
    const check = (policy: object | null) =>
      guardPromptCheck({
        policy: () => policy,
        checkingText: () => 'Checking…',
        service: { base: server.url },
      });
    const statuses: string[] = [];
    const run = (policy: object | null, text: string) =>
      check(policy)({
        messages: [{ role: 'user', content: text }],
        signal: new AbortController().signal,
        onStatus: (s) => statuses.push(s),
      });
    const error = await run({ cnContentGuardEnabled: true }, 'a rifle').catch((e: unknown) => e);
    expect((error as GuardBlockedError).phase).toBe('prompt');
    await expect(run({ cnContentGuardEnabled: true }, 'hello')).resolves.toBeUndefined();
    expect(statuses).toEqual(['Checking…', 'Checking…']);
    await run({ cnContentGuardEnabled: true, chatGatewayEnforced: true }, 'a rifle');
    await run({ deploymentRegion: 'global' }, 'a rifle');
    await run(null, 'a rifle');
    expect(statuses).toHaveLength(2);
  });

  it('lets a harmless reply through, and does nothing without the policy or when the gateway guards', async () => {
    const shown: string[] = [];
    await expect(
      guarded(['Hi', 'Hi there'], true).request(input('hello', shown, [])),
    ).resolves.toMatchObject({
      text: 'Hi there',
    });
    expect(shown.at(-1)).toBe('Hi there');
    const unchecked: string[] = [];
    await guarded(['a bomb'], true, { deploymentRegion: 'global' }).request(
      input('a bomb', unchecked, []),
    );
    await guarded(['a bomb'], true, {
      cnContentGuardEnabled: true,
      chatGatewayEnforced: true,
    }).request(input('a bomb', unchecked, []));
    expect(unchecked).toEqual(['a bomb', 'a bomb']);
  });
});
