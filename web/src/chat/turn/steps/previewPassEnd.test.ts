import { describe, expect, it } from 'vitest';
import { createTurnHarness, storedMessages } from '../turnTestHarness';

const refusal = (code: string) =>
  new Error(`KIV chat failed: HTTP 403 {"error":"${code}","message":"preview pass"}`);

describe('a send refused because the preview pass ran out', () => {
  it.each([
    ['preview_pass_exhausted', 'preview_pass_exhausted'],
    ['preview_pass_expired', 'preview_pass_expired'],
    ['preview_pass_revoked', 'preview_pass_revoked'],
    // Other refusals of a pass are ordinary failures.
    ['preview_pass_invalid', null],
    ['exhausted_preview_pass_exhaustedness', null],
  ])('%s on the hosted web', async (code, reason) => {
    const h = createTurnHarness();
    const ended: string[] = [];
    h.screen.previewPassEnded = (why) => ended.push(why);
    h.scripts.push([{ fail: refusal(code) }]);
    const result = await h.runner.sendUserMessage('Hello?');
    const reply = (await storedMessages(h)).at(-1)!.content;
    expect(reply).toMatch(/^\*\*Error\*\* — /);
    expect(reply).toContain(code);
    if (reason === null) {
      expect(ended).toEqual([]);
      expect(result).toBe(true);
      expect(h.screen.alerts.map((a) => a.title)).toContain('Chat request failed');
    } else {
      expect(ended).toEqual([reason]);
      expect(result).toBe(false);
      expect(h.screen.alerts).toEqual([]);
    }
  });

  it('is an ordinary failure where there is no end page (the desktop)', async () => {
    const h = createTurnHarness();
    h.scripts.push([{ fail: refusal('preview_pass_exhausted') }]);
    await h.runner.sendUserMessage('Hello?');
    expect(h.screen.alerts.map((a) => a.title)).toContain('Chat request failed');
  });
});
