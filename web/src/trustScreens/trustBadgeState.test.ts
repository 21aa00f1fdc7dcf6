// The badge's state order and its notices.
import { describe, expect, it } from 'vitest';
import { badgeNotice, trustBadgeState } from './trustBadgeState';

const base = {
  modeEnabled: true,
  verifying: false,
  pending: false,
  error: null as string | null,
  summaryEngineId: 'e-1' as string | null,
  selectedEngineId: 'e-1' as string | null,
  hasPlatform: true,
};

describe('trust badge', () => {
  it.each([
    ['verified', {}, 'verified'],
    ['verifying beats an error', { verifying: true, error: 'x' }, 'verifying'],
    ['a pending retry', { pending: true }, 'verifying'],
    ['an error', { error: 'revoked' }, 'warning'],
    ['an error with the mode off', { modeEnabled: false, error: 'x' }, 'warning'],
    ['another engine verified', { selectedEngineId: 'e-2' }, 'neutral'],
    ['no platform record', { hasPlatform: false }, 'neutral'],
    ['mode off', { modeEnabled: false }, 'neutral'],
    ['verifying with the mode off', { modeEnabled: false, verifying: true }, 'neutral'],
  ])('%s', (_name, change, expected) => {
    expect(trustBadgeState({ ...base, ...change })).toBe(expected);
  });

  it.each([
    ['verifying', 'verified', false, 'fresh'],
    ['neutral', 'verified', false, 'restored'],
    [null, 'verified', false, 'restored'],
    ['neutral', 'verified', true, null],
    ['verified', 'verified', false, null],
    ['verifying', 'warning', false, null],
  ] as const)('%s → %s (seen before: %s) gives %s', (previous, next, seen, notice) => {
    expect(badgeNotice(previous, next, seen)).toBe(notice);
  });
});
