import { describe, expect, it } from 'vitest';
import { normalizeAgentTeamQuota } from './agentTeamQuota';
import { loadLocale, translate } from '@/locales/i18n';
import { runsLeftText, teamRunsLeft } from './AgentTeamComposerToggle';

describe('the runs left that the composer shows', () => {
  it.each([
    {
      name: 'deep with an organisation pool counts the pool',
      raw: { mode: 'deep', orgMonthlyLimit: 50, orgMonthlyUsed: 8, dailyLimit: 5, dailyUsed: 1 },
      left: { remaining: 42, orgPool: true, hourlyRemaining: null },
    },
    {
      name: 'a daily limit counts today, with the hour',
      raw: { mode: 'standard', dailyLimit: 5, dailyUsed: 2, hourlyLimit: 3, hourlyUsed: 3 },
      left: { remaining: 3, orgPool: false, hourlyRemaining: 0 },
    },
    {
      name: 'without a daily limit the month counts',
      raw: { mode: 'taste', monthlyLimit: 10, monthlyUsed: 12 },
      left: { remaining: 0, orgPool: false, hourlyRemaining: null },
    },
    {
      name: 'no limits at all leave none',
      raw: { mode: 'standard' },
      left: { remaining: 0, orgPool: false, hourlyRemaining: null },
    },
  ])('$name', ({ raw, left }) => {
    expect(teamRunsLeft(normalizeAgentTeamQuota(raw)!)).toEqual(left);
  });
});

describe('the runs left beside the toggle', () => {
  it.each([
    ['en', { remaining: 20, orgPool: false, hourlyRemaining: 10 }, '20 left · 10/10 this hr'],
    ['en', { remaining: 3, orgPool: false, hourlyRemaining: null }, '3 left'],
    ['zh-CN', { remaining: 20, orgPool: false, hourlyRemaining: 10 }, '剩余 20 次 · 本小时 10/10'],
    ['zh-CN', { remaining: 3, orgPool: true, hourlyRemaining: null }, '剩余 3 次'],
  ] as const)('in %s: %j reads "%s"', async (locale, runs, shown) => {
    await loadLocale(locale);
    expect(runsLeftText(runs, 10, (key, params) => translate(locale, key, params))).toBe(shown);
  });
});
