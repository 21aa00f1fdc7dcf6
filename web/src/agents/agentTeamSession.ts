// What the page keeps about agent teams while it runs: the session toggle (session storage),
// the account's team quota (merged with every new status so late answers never roll it back),
// and the refusal shown above the composer. Screens read them through `useAgentTeamSession`.
import { useSyncExternalStore } from 'react';
import type { ServerConfig } from '@/gateway/serverConfig';
import {
  fetch_agent_team_quota,
  mergeAgentTeamQuota,
  teamsAllowed,
  workerBound,
  type AgentTeamQuota,
} from './agentTeamQuota';
import type { QuotaAlert } from './runAgentTeam';

export const AGENT_TEAMS_SESSION_KEY = 'quorvel.agentTeams.v1';
export {
  AGENT_TEAMS_SUGGEST_KEY,
  readTeamSuggestSetting,
  writeTeamSuggestSetting,
} from './agentTeamSuggest';

export interface AgentTeamSessionState {
  /** The session toggle: the next sends run as teams. */
  on: boolean;
  quota: AgentTeamQuota | null;
  alert: QuotaAlert | null;
}

function readToggle(): boolean {
  try {
    return sessionStorage.getItem(AGENT_TEAMS_SESSION_KEY) === '1';
  } catch {
    return false;
  }
}

let state: AgentTeamSessionState = { on: readToggle(), quota: null, alert: null };
const listeners = new Set<() => void>();

function publish(next: Partial<AgentTeamSessionState>): void {
  state = { ...state, ...next };
  for (const listener of listeners) listener();
}

export const agentTeamSession = {
  get(): AgentTeamSessionState {
    return state;
  },
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
  setOn(on: boolean): void {
    try {
      if (on) sessionStorage.setItem(AGENT_TEAMS_SESSION_KEY, '1');
      else sessionStorage.removeItem(AGENT_TEAMS_SESSION_KEY);
    } catch {
      // Without session storage the toggle lives in memory only.
    }
    publish({ on });
  },
  /** Takes a new quota status; the shown counters never go back. */
  mergeQuota(next: AgentTeamQuota | null): void {
    publish({ quota: mergeAgentTeamQuota(state.quota, next) });
  },
  async refreshQuota(fetchImpl?: typeof fetch): Promise<void> {
    this.mergeQuota(await fetch_agent_team_quota(fetchImpl));
  },
  showAlert(alert: QuotaAlert | null): void {
    publish({ alert });
  },
  /** Forgets everything (sign-out, tests). */
  reset(): void {
    publish({ on: readToggle(), quota: null, alert: null });
  },
};

export function useAgentTeamSession(): AgentTeamSessionState {
  return useSyncExternalStore(agentTeamSession.subscribe, agentTeamSession.get);
}

/** Whether a send runs as a team: its own choice, else the session toggle, and teams allowed. */
export function sendRunsAsTeam(input: {
  sendChoice: boolean | null;
  config: ServerConfig | null;
  confidential: boolean;
}): boolean {
  const wanted = input.sendChoice ?? state.on;
  if (!wanted || !input.config) return false;
  return teamsAllowed({
    quota: state.quota,
    accountTier: input.config.accountTier,
    confidential: input.confidential,
    agentTeamsEnabled: input.config.agentTeamsEnabled,
  });
}

/** The number of workers a team may plan with the quota shown now. */
export function teamWorkerBound(config: ServerConfig): number {
  return workerBound(state.quota, config);
}
