import { describe, expect, it } from 'vitest';
import { createTurnHarness, storedMessages } from '../turnTestHarness';

// Declining to send the attached pictures sends nothing: the chat keeps no failed turn.
describe('a declined picture send', () => {
  const picture = { fileId: 'f1', fileName: 'chart.png', scope: 'chat' as const };
  const declining = () =>
    createTurnHarness({
      applyContext: async (input) => ({
        messages: input.messages,
        cancelled: input.packs === 'attachments',
      }),
    });

  it('gives the text and the picture back to the composer and stores nothing', async () => {
    const h = declining();
    await h.store.createChat('c1');
    h.screen.active = 'c1';
    const sent = await h.runner.sendUserMessage('What does this chart show?', {
      attachments: [picture],
    });
    expect(sent).toBe(false);
    expect(await storedMessages(h)).toEqual([]);
    expect(h.requests).toEqual([]);
    expect(h.screen.composer).toEqual({
      text: 'What does this chart show?',
      attachments: [picture],
    });
  });

  it('takes back only the empty reply of a re-answer, leaving the composer alone', async () => {
    const h = declining();
    await h.store.createChat('c1');
    h.screen.active = 'c1';
    const asked = await h.store.addMessage('c1', {
      role: 'user',
      content: 'What does this chart show?',
      timestamp: 1,
    });
    await h.runner.sendUserMessage('What does this chart show?', {
      attachments: [picture],
      targetChatId: 'c1',
      skipAddUser: true,
      insertAssistantAfterMessageId: asked.id,
    });
    expect((await storedMessages(h)).map((m) => m.content)).toEqual(['What does this chart show?']);
    expect(h.screen.composer).toBeNull();
  });
});
