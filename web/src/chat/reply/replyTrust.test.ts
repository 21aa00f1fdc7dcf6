// The reply's verification record: what is read back from stored metadata (nothing half-kept
// that would claim a check by itself), how it is written without touching the reply or fields
// this version does not know, and what the menu says for each kind of reply, in both languages.
import { describe, expect, it } from 'vitest';
import { translate } from '@/locales/i18n';
import type { VerifiedEngineTrust } from '@/trust/engineTrustRecords';
import { readAssistantMeta, withAssistantMeta, withReplyTrust } from './assistantMeta';
import {
  engineVerificationOf,
  readReplyTrust,
  replyTrustLines,
  type ReplyTrustMarks,
} from './replyTrust';

const complete = {
  route: 'confidential',
  engineId: 'e-1',
  evidence: 'hardware',
  verifiedAt: 1_700_000_000_000,
  transcript: 'complete',
} as const;

describe('reading a stored record', () => {
  it.each([
    ['a whole confidential record', complete, complete],
    ['the local route', { route: 'local', engineId: 'x' }, { route: 'local' }],
    [
      'evidence without its time is dropped',
      { ...complete, verifiedAt: undefined },
      { route: 'confidential', engineId: 'e-1', transcript: 'complete' },
    ],
    [
      'an evidence kind this version does not know is dropped',
      { ...complete, evidence: 'tee' },
      { route: 'confidential', engineId: 'e-1', transcript: 'complete' },
    ],
    ['a blank engine', { ...complete, engineId: ' ' }, undefined],
    ['an unknown transcript', { ...complete, transcript: 'partial' }, undefined],
    ['an unknown route', { ...complete, route: 'gateway' }, undefined],
    ['not an object', 'complete', undefined],
  ])('%s', (_name, raw, expected) => {
    expect(readReplyTrust(raw)).toEqual(expected);
  });
});

describe('writing the record', () => {
  it('leaves the reply and every other stored field as they were', () => {
    const stored = `Use  a[1] here.\n\n<!-- quorvel-meta: ${JSON.stringify({
      followUpQuestions: ['Why?'],
      laterField: { kept: true },
    })} -->\n`;
    const written = withReplyTrust(stored, complete);
    expect(written.startsWith('Use  a[1] here.\n\n<!-- quorvel-meta: ')).toBe(true);
    expect(JSON.parse(/quorvel-meta: (\{.*\}) -->/.exec(written)![1]!)).toEqual({
      followUpQuestions: ['Why?'],
      laterField: { kept: true },
      replyTrust: complete,
    });
    expect(readAssistantMeta(written).meta).toEqual({
      followUpQuestions: ['Why?'],
      replyTrust: complete,
    });
  });

  it('is kept when another field is written later', () => {
    const written = withAssistantMeta(withReplyTrust('Answer.', { route: 'local' }), {
      followUpQuestions: ['Next?'],
    });
    expect(readAssistantMeta(written).meta.replyTrust).toEqual({ route: 'local' });
  });
});

describe('what the menu says', () => {
  const time = () => '17 Dec 2026, 10:00:00';
  const said = (marks: ReplyTrustMarks, locale: 'en' | 'zh-CN' = 'en') =>
    replyTrustLines(marks, time).map((line) => translate(locale, line.key, line.params));

  it.each<[string, ReplyTrustMarks, string[]]>([
    [
      'hardware evidence and a whole transcript',
      { replyTrust: complete },
      [
        'Engine: e-1',
        'Evidence: hardware attestation',
        'Engine verified at 17 Dec 2026, 10:00:00',
        'Transcript: complete — a header the engine signed for this request, then every frame in order to the last',
      ],
    ],
    [
      'development evidence',
      { replyTrust: { ...complete, evidence: 'development' } },
      [
        'Engine: e-1',
        'Evidence: development evidence, not hardware-attested',
        'Engine verified at 17 Dec 2026, 10:00:00',
        'Transcript: complete — a header the engine signed for this request, then every frame in order to the last',
      ],
    ],
    [
      'a stored single-JSON mark beats a record that says complete',
      { replyTrust: complete, notVerifiedByEngine: true },
      [
        'Engine: e-1',
        'Evidence: hardware attestation',
        'Engine verified at 17 Dec 2026, 10:00:00',
        'Transcript: none — the reply came as one JSON block, so nothing shows it comes from the engine',
      ],
    ],
    [
      'a failed reply without evidence',
      { replyTrust: { route: 'confidential', engineId: 'e-1', transcript: 'failed' } },
      [
        'Engine: e-1',
        'Evidence: not recorded for this reply',
        'The reply did not pass verification and was discarded',
      ],
    ],
    [
      'nothing sent',
      { replyTrust: { route: 'confidential', engineId: 'e-1', transcript: 'not_sent' } },
      ['Engine: e-1', 'The engine could not be verified, so nothing was sent to it'],
    ],
    [
      'a local model',
      { replyTrust: { route: 'local' } },
      ['A local model answered: no engine attestation applies to this reply'],
    ],
    [
      'an older failed reply',
      { unverifiedText: 'opened' },
      ['The reply did not pass verification and was discarded'],
    ],
    [
      'an older single-JSON reply',
      { notVerifiedByEngine: true },
      [
        'Transcript: none — the reply came as one JSON block, so nothing shows it comes from the engine',
      ],
    ],
    ['an older reply without marks', {}, ['No verification record was kept for this reply']],
  ])('%s', (_name, marks, lines) => {
    expect(said(marks)).toEqual(lines);
    for (const line of said(marks, 'zh-CN')) expect(line).not.toMatch(/chat\.replyTrust|\{\{/);
  });

  it('development evidence is never called hardware in either language', () => {
    const marks = { replyTrust: { ...complete, evidence: 'development' as const } };
    expect(said(marks).join(' ')).not.toMatch(/hardware attestation/);
    expect(said(marks, 'zh-CN').join(' ')).toContain('未经硬件证明');
  });
});

describe("the trust step's engine facts", () => {
  const summary = (mode: string) =>
    ({
      engineId: 'e-1',
      verifiedAt: 5,
      signatureEvidence: { mode },
    }) as unknown as VerifiedEngineTrust;

  it.each([
    ['production', 'hardware'],
    ['mock_dev', 'development'],
    ['something newer', 'development'],
  ])('evidence mode %s reads as %s', (mode, evidence) => {
    expect(engineVerificationOf(summary(mode))).toEqual({
      engineId: 'e-1',
      evidence,
      verifiedAt: 5,
    });
  });

  it('no summary, no facts', () => {
    expect(engineVerificationOf(null)).toBeNull();
  });
});
