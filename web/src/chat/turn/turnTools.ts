// The tools of one chat turn: the web tools (when the model may search itself), then the
// conversation's MCP tools, one execution context carrying both, the MCP round limit and
// connectors note, and the pre-send search step for turns whose model does not get the tools.
import { prepareMcpTurn } from '@/mcp/mcpToolRound';
import { admit_research_search, search_quota_alert } from '@/search/pipeline/admission';
import { run_pre_send_search } from '@/search/pipeline/preSendSearch';
import { researchPromptFor, type ResearchPrompt } from '@/search/pipeline/researchPrompts';
import { save_search_settings, type SearchSettings } from '@/search/searchSettings';
import { gatewayUrl } from '@/search/gatewayAuth';
import { searchPrompts } from '@/search/searchPrompts';
import { progressStatusText } from '@/search/searchTexts';
import { isDesktopShell, isNativeMobile } from '@/shell/platform';
import { planTurnSearch } from '@/search/turnSearchPlan';
import type { ToolExecuteContext } from '@/search/toolLoop';
import type { TranslationKey } from '@/locales/en';
import type { TranslationParams } from '@/locales/i18n';
import type { SearchPlan } from './turnTypes';
import { preSendSearchAlerts, searchPauseMs } from './preSendAlerts';

export interface TurnToolsInput {
  chatId: string;
  userText: string;
  modelId: string | null;
  chatSearchEnabled: boolean;
  chatSearchExperience: string | null;
  researchSearchAllowed: boolean;
  /** A local-inference chat: the local search profile, and nothing goes to the gateway's search. */
  localInference: boolean;
  agentTeamActive?: boolean;
  /** The research focuses offered (the configuration's, else the built-in one). */
  researchPrompts?: ResearchPrompt[];
  t(key: TranslationKey, params?: TranslationParams): string;
  /** The settings in force; the stored profile's when absent. */
  settings?: SearchSettings;
}

function searchPlatform(localInference: boolean) {
  return { isDesktop: isDesktopShell(), isNativeMobile: isNativeMobile(), localInference };
}

/** A local-inference search runs from this device: it needs the user's own search endpoint. */
function needsLocalEndpoint(localInference: boolean, settings: SearchSettings): boolean {
  return localInference && settings.mode !== 'off' && settings.clientSearchUrl.trim() === '';
}

export async function planTurnTools(input: TurnToolsInput): Promise<SearchPlan> {
  const mcp = await prepareMcpTurn(input.chatId, { agentTeamsActive: input.agentTeamActive });
  const search = planTurnSearch({
    chatSearchEnabled: input.chatSearchEnabled,
    chatSearchExperience: input.chatSearchExperience,
    researchSearchAllowed: input.researchSearchAllowed,
    localInference: input.localInference,
    modelId: input.modelId,
    userText: input.userText,
    agentTeamActive: input.agentTeamActive,
    mcpTools: mcp.tools,
    mcpCallLimit: mcp.callLimit,
    queriesPreviewPrompt: (request) => searchPrompts.reviewQueries(request),
    settings: input.settings,
  });
  const mcpStatus = (onStatus: (text: string) => void) => (detail: string) =>
    onStatus(input.t('status.mcpTool', { detail }));
  const settings = search.settings;
  const researching = search.searchWanted && search.researchActive && !input.agentTeamActive;
  return {
    modelSideTools: search.modelSideTools,
    researchActive: search.researchActive,
    researchPrompt:
      researching && input.researchPrompts
        ? researchPromptFor(input.chatId, input.researchPrompts).body
        : undefined,
    tools: search.tools,
    maxRounds: mcp.roundLimit ?? undefined,
    connectorsNote: mcp.connectorsNote,
    admitResearch:
      search.modelSideTools && search.researchActive
        ? async (signal) => {
            const admitted = await admit_research_search({ signal });
            if (admitted.ok) return null;
            return search_quota_alert(admitted.error ?? 'research_quota_exceeded', input.t, {
              retryAfterMs: admitted.retryAfterMs,
              quota: admitted.quota,
            });
          }
        : undefined,
    executeContext: (signal, onStatus): ToolExecuteContext => ({
      ...search.executeContext(signal, onStatus),
      ...mcp.context,
      mcpEnabledServerIds: [...mcp.context.mcpEnabledServerIds],
      mcpWriteServerIds: [...mcp.context.mcpWriteServerIds],
      onMcpStatus: mcpStatus(onStatus),
    }),
    preSendSearch:
      search.searchWanted && !search.modelSideTools
        ? async ({ history, taskModel, conversationId, signal, onStatus, onQueryProgress }) => {
            if (needsLocalEndpoint(input.localInference, settings))
              return {
                injected: '',
                hits: [],
                alerts: [
                  {
                    title: input.t('alert.localSearchNeedsEndpointTitle'),
                    body: input.t('alert.localSearchNeedsEndpointBody'),
                  },
                ],
              };
            const result = await run_pre_send_search({
              userText: input.userText,
              settings,
              effectiveTier: search.researchActive ? 'research' : 'expert',
              messages: history,
              taskModel,
              signal,
              conversationId,
              localInference: input.localInference,
              orchestratorUrl: settings.serverOrchestratorUrl || undefined,
              // Without one of the user's own, the gateway's orchestrator, read at call time.
              orchestratorResolveUrl: () => gatewayUrl('/api/search/orchestrate'),
              onSendStatus: (key) => onStatus(input.t(key)),
              onStatus: (event) => {
                const text = progressStatusText(event, input.t);
                if (text) onStatus(text);
              },
              onSearchQueryProgress: onQueryProgress,
              consentPrompt: (request) => searchPrompts.askConsent(request),
              queriesPreviewPrompt: (request) => searchPrompts.reviewQueries(request),
              onSettingsPatch: (patch) => {
                if (!input.settings)
                  save_search_settings(patch, searchPlatform(input.localInference));
              },
              t: input.t,
            });
            if (result.skippedReason === 'preview_edit_message')
              return { injected: '', hits: [], takeBack: true };
            return {
              injected: result.injected,
              hits: result.augmentation?.hits ?? [],
              alerts: preSendSearchAlerts(result, search.researchActive, input.t),
              pauseMs: searchPauseMs(result),
            };
          }
        : undefined,
  };
}
