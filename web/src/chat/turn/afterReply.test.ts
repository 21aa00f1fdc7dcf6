// The turn's last step after a completed reply and its title: automatic filing into a folder,
// run beside the next turn rather than before it.
import { describe, expect, it, vi } from 'vitest';
import { createTurnHarness } from './turnTestHarness';

describe('after a reply', () => {
  it('runs once the reply and the title are stored, with the send signal', async () => {
    const seen: string[] = [];
    const h = createTurnHarness({
      taskModel: async (req) =>
        req.conversationId.startsWith('task-title:') ? 'Kyoto plans' : '{}',
    });
    h.scripts.push([{ delta: 'Three days work well.' }]);
    const afterReply = vi.fn(async (chatId: string, signal: AbortSignal) => {
      const [chat] = await h.store.listSummaries();
      seen.push(`${chatId}:${chat!.title}:${signal.aborted}`);
    });
    Object.assign(h.env, { afterReply });
    await h.runner.sendUserMessage('How many days for Kyoto?');
    const [chat] = await h.store.listSummaries();
    await vi.waitFor(() => expect(seen).toEqual([`${chat!.id}:Kyoto plans:false`]));
  });

  it('the turn ends without waiting for the step', async () => {
    const h = createTurnHarness();
    h.scripts.push([{ delta: 'Done.' }]);
    const afterReply = vi.fn(() => new Promise<void>(() => undefined));
    Object.assign(h.env, { afterReply });
    expect(await h.runner.sendUserMessage('Hello there')).toBe(true);
    expect(afterReply).toHaveBeenCalledTimes(1);
    expect(h.runner.isSending).toBe(false);
  });

  it('a failing step is logged and the turn still ends normally', async () => {
    const h = createTurnHarness();
    h.scripts.push([{ delta: 'Done.' }]);
    Object.assign(h.env, { afterReply: () => Promise.reject(new Error('classifier down')) });
    expect(await h.runner.sendUserMessage('Hello there')).toBe(true);
    expect(h.runner.isSending).toBe(false);
  });
});
