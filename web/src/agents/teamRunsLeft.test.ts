import { describe, expect, it } from 'vitest';
import { normalizeAgentTeamQuota } from './agentTeamQuota';
import { teamRunsLeft } from './AgentTeamComposerToggle';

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
