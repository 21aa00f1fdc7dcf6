// Each reply keeps what was verified for it: the trust step's engine facts, how the reply's
// transcript checked out, or that a local model answered; the record survives the follow-up
// questions written after it.
import { describe, expect, it } from 'vitest';
import { readAssistantMeta } from '../reply/assistantMeta';
import type { EngineVerification, ReplyTrust } from '../reply/replyTrust';
import { ReplyVerificationError } from '@/channel/replyVerification';
import { markNotVerifiedByEngine } from './modelRequest';
import { createTurnHarness, storedMessages, type EngineStep } from './turnTestHarness';

const VERIFIED_AT = 1_699_000_000_000;
const hardware: EngineVerification = {
  engineId: 'engine-1',
  evidence: 'hardware',
  verifiedAt: VERIFIED_AT,
};

const cases: {
  name: string;
  verification: EngineVerification | null;
  local?: boolean;
  script: EngineStep[];
  record: ReplyTrust | undefined;
}[] = [
  {
    name: 'a hardware-attested engine and a whole transcript',
    verification: hardware,
    script: [{ delta: 'Signed answer.' }],
    record: { ...hardware, route: 'confidential', transcript: 'complete' },
  },
  {
    name: 'development evidence stays development evidence',
    verification: { ...hardware, evidence: 'development' },
    script: [{ delta: 'Answer.' }],
    record: {
      route: 'confidential',
      engineId: 'engine-1',
      evidence: 'development',
      verifiedAt: VERIFIED_AT,
      transcript: 'complete',
    },
  },
  {
    name: 'a single-JSON reply says it carried no transcript',
    verification: hardware,
    script: [{ delta: markNotVerifiedByEngine('One block.') }],
    record: { ...hardware, route: 'confidential', transcript: 'unsigned' },
  },
  {
    name: "another engine's evidence is not claimed for this one",
    verification: { ...hardware, engineId: 'engine-2' },
    script: [{ delta: 'Answer.' }],
    record: { route: 'confidential', engineId: 'engine-1', transcript: 'complete' },
  },
  {
    name: 'a reply that failed its checks',
    verification: hardware,
    script: [
      { delta: 'Opened' },
      { fail: new ReplyVerificationError('chain_mismatch', 'frame 1', 'Opened') },
    ],
    record: { ...hardware, route: 'confidential', transcript: 'failed' },
  },
  {
    name: 'nothing known of the engine: no record for an ordinary reply',
    verification: null,
    script: [{ delta: 'Answer.' }],
    record: undefined,
  },
  {
    name: 'a local model',
    verification: null,
    local: true,
    script: [{ delta: 'Local answer.' }],
    record: { route: 'local' },
  },
];

describe("a reply's verification record", () => {
  it.each(cases)('$name', async ({ verification, local, script, record }) => {
    const h = createTurnHarness({
      ensureEngineTrustForSend: async () =>
        verification ? { ok: true, verification } : { ok: true },
      ...(local ? { route: () => ({ confidential: false, engineId: null }) } : {}),
    });
    h.scripts.push(script);
    await h.runner.sendUserMessage('Tell me something');
    const { meta } = readAssistantMeta((await storedMessages(h))[1]!.content);
    expect(meta.replyTrust).toEqual(record);
  });

  it('a reply cut off mid-sentence is still marked as cut, beside its record', async () => {
    const h = createTurnHarness({
      ensureEngineTrustForSend: async () => ({ ok: true, verification: hardware }),
    });
    h.scripts.push([{ delta: 'The answer breaks off in the middle of the' }]);
    await h.runner.sendUserMessage('Tell me something');
    const { meta } = readAssistantMeta((await storedMessages(h))[1]!.content);
    expect(meta).toMatchObject({
      outputTruncated: true,
      replyTrust: { ...hardware, route: 'confidential', transcript: 'complete' },
    });
  });

  it('a write refused once while another program saves the chat keeps the whole reply and its record', async () => {
    const h = createTurnHarness({
      ensureEngineTrustForSend: async () => ({ ok: true, verification: hardware }),
    });
    h.scripts.push([{ delta: 'A whole answer.' }]);
    h.store.failNext.updateMessageContent = new Error('chat not found');
    await h.runner.sendUserMessage('Tell me something');
    const { meta, body } = readAssistantMeta((await storedMessages(h))[1]!.content);
    expect(body).toBe('A whole answer.');
    expect(meta.outputTruncated).toBeUndefined();
    expect(meta.replyTrust).toEqual({ ...hardware, route: 'confidential', transcript: 'complete' });
    expect(h.screen.alerts).toEqual([]);
  });

  it('keeps the record when the follow-up questions are written after it', async () => {
    const h = createTurnHarness({
      ensureEngineTrustForSend: async () => ({ ok: true, verification: hardware }),
      taskModel: async () => 'A title',
    });
    h.scripts.push([{ delta: 'An answer worth a question or two.' }]);
    await h.runner.sendUserMessage('Explain the first element of an array please');
    const { meta } = readAssistantMeta((await storedMessages(h))[1]!.content);
    expect(meta.followUpQuestions?.length).toBeGreaterThan(0);
    expect(meta.replyTrust).toEqual({ ...hardware, route: 'confidential', transcript: 'complete' });
  });
});
