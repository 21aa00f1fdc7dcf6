import { describe, expect, it } from 'vitest';
import { ChatUnauthorizedError } from '@/auth/session';
import type { SignInStash } from './turnTypes';
import { createTurnHarness, storedMessages } from './turnTestHarness';

// A confidential send that needs a signed-in account: kept for after sign-in, never lost.
function signedOutHarness(options: { signedIn: boolean }) {
  const stashes: SignInStash[] = [];
  const signIns: string[] = [];
  let signOuts = 0;
  let signedIn = options.signedIn;
  const h = createTurnHarness({
    needsSignIn: () => !signedIn,
    stashForSignIn: (stash) => stashes.push(stash),
    refreshSession: () => Promise.resolve(false),
    signOut: () => {
      signOuts += 1;
      signedIn = false;
    },
  });
  h.screen.openSignIn = (body) => signIns.push(body);
  return { h, stashes, signIns, signOuts: () => signOuts };
}

describe('a send that needs sign-in', () => {
  it('is kept with its text and opens sign-in; nothing is stored or sent', async () => {
    const { h, stashes, signIns } = signedOutHarness({ signedIn: false });
    await h.store.createChat('c1');
    h.screen.active = 'c1';
    expect(await h.runner.sendUserMessage('  What changed in the tide tables?  ')).toBe(false);
    expect(stashes).toEqual([
      expect.objectContaining({
        text: 'What changed in the tide tables?',
        chatId: 'c1',
        isDraft: false,
        autoSend: true,
        skipAddUser: false,
        assistantMessageId: null,
      }),
    ]);
    expect(signIns).toEqual([h.env.t('alert.confidentialSignInRequiredBody')]);
    expect(h.requests).toHaveLength(0);
    expect(await storedMessages(h)).toEqual([]);
  });

  it('a refused session that cannot be refreshed signs out and keeps the reply to regenerate', async () => {
    const { h, stashes, signIns, signOuts } = signedOutHarness({ signedIn: true });
    await h.store.createChat('c1');
    h.screen.active = 'c1';
    h.scripts.push([{ fail: new ChatUnauthorizedError() }]);
    expect(await h.runner.sendUserMessage('Summarise the harbour notice')).toBe(false);
    expect(signOuts()).toBe(1);
    expect(signIns).toHaveLength(1);
    const [user, reply] = await storedMessages(h);
    expect(user!.content).toBe('Summarise the harbour notice');
    expect(reply!.content).toMatch(/^\*\*Error\*\* — /);
    expect(stashes).toEqual([
      expect.objectContaining({ skipAddUser: true, assistantMessageId: reply!.id, chatId: 'c1' }),
    ]);
  });
});
