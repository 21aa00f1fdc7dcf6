// The usage record of a finished team run: its mode, how many workers ran and the account's
// tier (left out when unknown). Nothing of the conversation goes into it.
import type { ServerConfig } from '@/gateway/serverConfig';
import { postUsageEvent, usageEventUrl, usageMetricsUrl } from '@/gateway/usageEvents';
import type { AgentTeamMode } from './agentTeamQuota';

export interface TeamRunUsage {
  mode: AgentTeamMode;
  workerCount: number;
}

/** Posted once per completed run while metrics are switched on; fire and forget. */
export function reportAgentTeamRun(config: ServerConfig, apiBase: string, run: TeamRunUsage): void {
  const url = usageEventUrl(usageMetricsUrl(config, apiBase), 'agent-team-run');
  if (!url) return;
  postUsageEvent(url, {
    mode: run.mode,
    workerCount: run.workerCount,
    ...(config.accountTier ? { accountTier: config.accountTier } : {}),
  });
}
