import { beforeEach, describe, expect, it } from 'vitest';
import { LOGIN_SEND_STASH_KEY, takeLoginSendStash, writeLoginSendStash } from './loginSendStash';

const stash = {
  text: 'What changed in the tide tables?',
  chatId: 'c1',
  isDraft: false,
  newChatTargetCategoryPath: null,
  pendingSkill: null,
  pendingAttachments: [{ fileId: 'f1', fileName: 'tides.pdf', scope: 'chat' as const }],
  autoSend: true,
  skipAddUser: false,
  assistantMessageId: null,
  savedAt: 1_700_000_000_000,
};

describe('the interrupted send kept over a sign-in', () => {
  beforeEach(() => sessionStorage.clear());

  it('is read back once', () => {
    writeLoginSendStash(stash);
    expect(takeLoginSendStash()).toEqual(stash);
    expect(takeLoginSendStash()).toBeNull();
  });

  it.each([
    ['not JSON', '{'],
    ['no text', JSON.stringify({ ...stash, text: 3 })],
    ['a broken skill', JSON.stringify({ ...stash, pendingSkill: { kind: 'odd' } })],
  ])('reads as none when %s, and is gone afterwards', (_name, raw) => {
    sessionStorage.setItem(LOGIN_SEND_STASH_KEY, raw);
    expect(takeLoginSendStash()).toBeNull();
    expect(sessionStorage.getItem(LOGIN_SEND_STASH_KEY)).toBeNull();
  });
});
