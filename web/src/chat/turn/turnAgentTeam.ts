// One send run as an agent team: the prior turns and system messages for the planner and the
// synthesis, the research tools when search is wanted, the run itself, and what the page keeps
// afterwards (the merged quota, the session toggle switched off, the refusal banner).
import { agentTeamDetail } from '@/agents/agentTeamSynthesis';
import type { PriorTurn } from '@/agents/agentTeamPlan';
import type { TeamModelPort } from '@/agents/agentTeamWorkers';
import { run_agent_team } from '@/agents/runAgentTeam';
import { agentTeamSession } from '@/agents/agentTeamSession';
import type { TeamRunUsage } from '@/agents/agentTeamUsage';
import type { TranslationKey } from '@/locales/en';
import type { TranslationParams } from '@/locales/i18n';
import type { StatusEvent } from '@/search/pipeline/orchestrator';
import { progressStatusText } from '@/search/searchTexts';
import type { TurnSearchPlan } from '@/search/turnSearchPlan';
import type { ChatMessage as ToolChatMessage } from '@/search/webToolGuidance';
import { assistantAnswerText, isErrorReply } from '../reply/storedReply';
import type { ChatMessage } from './chatStore';
import type { TeamTurn, TeamTurnOutcome } from './chatTurnRunner';
import { userMessageBody } from './modelMessages';

export interface TeamTurnDeps {
  /** The model calls of this send's team. */
  port(input: { engineId: string; model: string; sendId: string }): TeamModelPort;
  /** The search wanted for the send (null: no research tools). */
  search: TurnSearchPlan | null;
  maxWorkers: number;
  randomId(): string;
  /** Told once per completed run whose quota mode is not "off" (the usage record). */
  reportRun?(run: TeamRunUsage): void;
  t(key: TranslationKey, params?: TranslationParams): string;
}

/** The conversation before the current message: user texts and usable answers, oldest first. */
export function priorTurnsOf(history: readonly ChatMessage[]): PriorTurn[] {
  const before = history.at(-1)?.role === 'user' ? history.slice(0, -1) : history;
  const turns: PriorTurn[] = [];
  for (const message of before) {
    if (message.role === 'user') {
      const text = userMessageBody(message.content).trim();
      if (text) turns.push({ role: 'user', text });
    } else if (message.role === 'assistant' && !isErrorReply(message.content)) {
      const text = assistantAnswerText(message.content).trim();
      if (text) turns.push({ role: 'assistant', text });
    }
  }
  return turns;
}

export function createTeamTurn(deps: TeamTurnDeps): TeamTurn {
  return async (input): Promise<TeamTurnOutcome> => {
    const sendId = deps.randomId();
    const search = deps.search;
    const onStatus = (event: StatusEvent) => {
      const text = progressStatusText(event, deps.t);
      if (text) input.onStatus(text);
    };
    const result = await run_agent_team({
      sendId,
      userText: input.userText,
      priorTurns: priorTurnsOf(input.history),
      systemMessages: input.messages.filter(
        (m) => m.role === 'system' && typeof m.content === 'string' && m.content.trim() !== '',
      ) as ToolChatMessage[],
      conversationId: `agent-teams:${input.chatId}`,
      port: deps.port({ engineId: input.engineId, model: input.model, sendId }),
      mainModel: input.model,
      maxWorkers: deps.maxWorkers,
      workerConcurrency: 3,
      signal: input.signal,
      translate: deps.t,
      onStatus,
      onWorkerProgress: input.onWorkerProgress,
      onDelta: input.onDelta,
      onQuotaConsumed: (quota) => agentTeamSession.mergeQuota(quota),
      researchTools:
        search && search.searchWanted
          ? {
              userText: input.userText,
              orchestratorUrl: search.settings.serverOrchestratorUrl || undefined,
              searchExperience: search.researchActive ? 'research' : 'expert',
              settings: search.settings,
              useMainModelTools: true,
              onStatus,
              onSearchQueryProgress: input.onQueryProgress,
            }
          : undefined,
    });
    if (result.ok) {
      agentTeamSession.mergeQuota(result.quota);
      void agentTeamSession.refreshQuota().catch(() => undefined);
      agentTeamSession.setOn(false);
      const mode = result.quota?.mode;
      if (mode && mode !== 'off') deps.reportRun?.({ mode, workerCount: result.workers.length });
      return {
        kind: 'reply',
        text: result.text,
        hits: result.searchHits ?? [],
        detail: agentTeamDetail({ plan: result.plan, workers: result.workers }),
      };
    }
    if (result.fallback) return { kind: 'fallback' };
    agentTeamSession.showAlert(result.quotaAlert);
    return { kind: 'refused', body: result.quotaAlert.body };
  };
}
