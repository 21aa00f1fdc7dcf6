// The badge's table: state, label, hint and tone for each trust state, development evidence never
// shown as hardware, the local badge, and the notices.
import { describe, expect, it } from 'vitest';
import { translate } from '@/locales/i18n';
import type { VerifiedEngineTrust } from '@/trust/engineTrustRecords';
import { T0, testBundle, testSummary } from '@/trust/trustTestSupport';
import {
  EMPTY_BADGE_MEMORY,
  badgeNotice,
  localServerName,
  trustBadgeView,
  type BadgeText,
} from './trustBadgeState';

const HOUR = 3_600_000;

/** A consistent summary of engine-1, verified at `verifiedAt`, with hardware or development evidence. */
function summaryOf(mode: 'production' | 'mock_dev', verifiedAt = T0): VerifiedEngineTrust {
  const summary = testSummary(testBundle(), verifiedAt);
  return { ...summary, signatureEvidence: { ...summary.signatureEvidence, mode } };
}

const base = {
  active: true,
  verifying: false,
  pending: false,
  error: null as string | null,
  summary: summaryOf('production') as VerifiedEngineTrust | null,
  selectedEngineId: 'engine-1' as string | null,
  hasPlatform: true,
  now: T0 + 1000,
  localBaseUrl: null as string | null,
};

function text(locale: 'en' | 'zh-CN', t: BadgeText): string {
  if ('raw' in t) return t.raw;
  if ('key' in t) return translate(locale, t.key, t.params);
  return t.parts.map((p) => (typeof p === 'string' ? translate(locale, p) : p.raw)).join(' · ');
}

describe('trust badge', () => {
  it.each([
    ['hardware verified', {}, 'verified', 'TEE hardware verified', 'verified'],
    [
      'development evidence',
      { summary: summaryOf('mock_dev') },
      'verified',
      'Development engine · not hardware-attested',
      'development',
    ],
    [
      'a check running',
      { verifying: true },
      'verifying',
      'Verifying hardware integrity…',
      'verifying',
    ],
    [
      'verifying beats an error',
      { verifying: true, error: 'x' },
      'verifying',
      'Verifying hardware integrity…',
      'verifying',
    ],
    [
      'a pending retry',
      { pending: true },
      'verifying',
      'Verifying hardware integrity…',
      'verifying',
    ],
    [
      'an error over valid trust',
      { error: 'revoked' },
      'warning',
      'Unverified environment',
      'warning',
    ],
    [
      'another engine verified',
      { selectedEngineId: 'engine-2' },
      'neutral',
      'Confidential · TEE',
      'brand',
    ],
    [
      'no engine chosen',
      { selectedEngineId: null, summary: null },
      'neutral',
      'Confidential · TEE',
      'brand',
    ],
    ['no platform record', { hasPlatform: false }, 'neutral', 'Confidential · TEE', 'brand'],
    [
      'stored trust past its window',
      { now: Date.parse('2026-06-02T00:10:00.000Z') },
      'neutral',
      'Confidential · TEE',
      'brand',
    ],
    [
      'evidence older than a day, window still open',
      { summary: summaryOf('production', T0 - 25 * HOUR) },
      'neutral',
      'Confidential · TEE',
      'brand',
    ],
    [
      "a summary filed for the chosen engine but carrying another engine's bundle",
      {
        summary: {
          ...summaryOf('production'),
          trustBundle: testBundle({ engine_id: 'engine-2' }),
        },
      },
      'neutral',
      'Confidential · TEE',
      'brand',
    ],
    [
      'a summary verified a moment ago',
      { summary: summaryOf('production', T0 + 1000) },
      'verified',
      'TEE hardware verified',
      'verified',
    ],
    ['local, no server', { active: false }, 'neutral', 'Local', 'plain'],
    [
      'local, a known server',
      { active: false, localBaseUrl: 'http://127.0.0.1:11434/' },
      'neutral',
      'Local · Ollama',
      'plain',
    ],
    [
      'local, another server',
      { active: false, localBaseUrl: 'http://10.0.0.5:9000' },
      'neutral',
      'Local · 10.0.0.5:9000',
      'plain',
    ],
    [
      'local ignores an error and a check',
      { active: false, error: 'x', verifying: true },
      'neutral',
      'Local',
      'plain',
    ],
  ] as const)('%s', (_name, change, state, label, tone) => {
    const view = trustBadgeView({ ...base, ...change });
    expect(view.state).toBe(state);
    expect(text('en', view.label)).toBe(label);
    expect(view.tone).toBe(tone);
  });

  it.each([
    [{}, 'trustStatus.verifiedHint'],
    [{ summary: summaryOf('mock_dev') }, 'trustStatus.verifiedDevelopmentHint'],
    [{ verifying: true }, 'trustStatus.verifying'],
    [{ error: 'The engine was revoked.' }, 'The engine was revoked.'],
    [{ selectedEngineId: 'engine-2' }, 'topbar.inferenceConfidentialHint'],
    [{ active: false, localBaseUrl: 'http://127.0.0.1:8000' }, 'inference.statusLocalHint'],
  ])('hint %#', (change, expected) => {
    const hint = trustBadgeView({ ...base, ...change }).hint;
    expect('key' in hint ? hint.key : text('en', hint)).toBe(expected);
  });

  it('names the local server in the hint', () => {
    const hint = trustBadgeView({
      ...base,
      active: false,
      localBaseUrl: 'http://127.0.0.1:8000',
    }).hint;
    expect(text('en', hint)).toBe('Local inference at http://127.0.0.1:8000');
    expect(text('zh-CN', hint)).toBe('本地推理：http://127.0.0.1:8000');
  });

  it('never says hardware for development evidence, in either language', () => {
    const view = trustBadgeView({ ...base, summary: summaryOf('mock_dev') });
    for (const locale of ['en', 'zh-CN'] as const) {
      expect(text(locale, view.label)).not.toBe(translate(locale, 'trustStatus.verified'));
      expect(text(locale, view.hint)).not.toBe(translate(locale, 'trustStatus.verifiedHint'));
    }
    expect(text('zh-CN', view.label)).toBe('开发引擎 · 未经硬件证明');
  });

  it.each([
    ['http://127.0.0.1:1234', 'LM Studio'],
    ['http://localhost:11434', 'localhost:11434'],
    ['not a url', null],
    ['', null],
  ])('local server of %s', (url, name) => {
    expect(localServerName(url)).toBe(name);
  });

  it.each([
    ['first render verified', EMPTY_BADGE_MEMORY, true, false, 'restored'],
    ['first render while a check runs', EMPTY_BADGE_MEMORY, false, true, null],
    ['first render unverified', EMPTY_BADGE_MEMORY, false, false, null],
    [
      'a check ends verified',
      { verified: false, verifying: true, seen: true },
      true,
      false,
      'fresh',
    ],
    [
      'verified without a check',
      { verified: false, verifying: false, seen: true },
      true,
      false,
      'restored',
    ],
    ['still verified', { verified: true, verifying: false, seen: true }, true, false, null],
    [
      'a check ends unverified',
      { verified: false, verifying: true, seen: true },
      false,
      false,
      null,
    ],
  ] as const)('%s gives %s', (_name, memory, verified, verifying, notice) => {
    expect(badgeNotice(memory, verified, verifying)).toBe(notice);
  });
});
