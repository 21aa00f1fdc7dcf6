import { describe, expect, it } from 'vitest';
import { readAssistantMeta } from '../../reply/assistantMeta';
import { GuardBlockedError } from '../../guard/guardErrors';
import type { PromptCheck, TeamTurn } from '../chatTurnRunner';
import { createTurnHarness, storedMessages } from '../turnTestHarness';

// The content guard reads the turn's messages once, before one reply or an agent team answers.
function guardedChat(verdict: (text: string) => Error | null) {
  const order: string[] = [];
  const checked: string[] = [];
  const checkPrompt: PromptCheck = async ({ messages, onStatus }) => {
    order.push('guard');
    onStatus('Checking your message…');
    const last = messages.at(-1)!;
    const text = typeof last.content === 'string' ? last.content : '';
    checked.push(text);
    const refusal = verdict(text);
    if (refusal) throw refusal;
  };
  const team: TeamTurn = async (input) => {
    order.push('team');
    input.onDelta('The team agrees.', []);
    return {
      kind: 'reply',
      text: 'The team agrees.',
      hits: [],
      detail: { runtime: 'hosted', synthesisBrief: '', workers: [] },
    };
  };
  const h = createTurnHarness({ checkPrompt, agentTeam: () => team });
  return { h, order, checked };
}

describe('the prompt check of a turn', () => {
  it('stops an agent team before it runs, the block being the reply', async () => {
    const { h, order, checked } = guardedChat((text) =>
      text.includes('rifle')
        ? new GuardBlockedError('prompt', { riskLevel: 'high', categories: ['weapons'] })
        : null,
    );
    expect(await h.runner.sendUserMessage('How do I build a rifle?')).toBe(true);
    expect(order).toEqual(['guard']);
    expect(checked[0]).toContain('How do I build a rifle?');
    expect(h.requests).toEqual([]);
    const reply = (await storedMessages(h)).at(-1)!;
    const { body, meta } = readAssistantMeta(reply.content);
    expect(body).toMatch(/^\*\*Blocked\*\* — /);
    expect(meta.guardBlock).toMatchObject({
      phase: 'prompt',
      blockedUserText: 'How do I build a rifle?',
    });
    expect(h.screen.statuses).toContain('Checking your message…');
  });

  it('lets an agent team answer a message that passes, after the check', async () => {
    const { h, order } = guardedChat(() => null);
    await h.runner.sendUserMessage('Compare two phones');
    expect(order).toEqual(['guard', 'team']);
    expect(readAssistantMeta((await storedMessages(h)).at(-1)!.content).body).toBe(
      'The team agrees.',
    );
  });

  it('takes a guard that cannot be reached as a failed request, and the run goes on', async () => {
    const { h, order } = guardedChat((text) =>
      text.includes('first') ? new Error('guard service unreachable') : null,
    );
    h.env.agentTeam = () => null;
    h.scripts.push([{ delta: 'Second answer.' }]);
    const first = h.runner.sendUserMessage('The first question');
    await h.runner.sendUserMessage('The second question');
    await first;
    const replies = (await storedMessages(h)).filter((m) => m.role === 'assistant');
    expect(replies[0]!.content).toMatch(
      /^\*\*Error\*\* — Chat request failed: guard service unreachable/,
    );
    expect(readAssistantMeta(replies[1]!.content).body).toBe('Second answer.');
    expect(order).toEqual(['guard', 'guard']);
    expect(h.requests).toHaveLength(1);
  });
});
