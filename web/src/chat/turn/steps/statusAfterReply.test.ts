import { describe, expect, it } from 'vitest';
import { createTurnHarness } from '../turnTestHarness';

// What a request said while it ran (encrypting, thinking) is over once its reply is whole:
// nothing of it is left waiting to show under the finished reply.
describe('the status line after the reply', () => {
  it('drops the request texts before the follow-up questions are asked', async () => {
    const seen: (string | null | undefined)[] = [];
    const h = createTurnHarness({
      taskModel: async (input) => {
        if (input.conversationId.startsWith('task-followups:')) seen.push(h.screen.statuses.at(-1));
        return '{"questions": ["How high is the tide?", "When is low water?"]}';
      },
    });
    h.scripts.push([
      { phase: 'encrypting' },
      { phase: 'sending' },
      { delta: 'High water in Brest is at noon today.' },
    ]);
    await h.runner.sendUserMessage('What are the tides in Brest today?');
    expect(seen).toEqual(['Suggesting follow-up questions…']);
    expect(h.screen.statuses.at(-1)).toBeNull();
  });
});
