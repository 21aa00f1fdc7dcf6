// What a chat turn needs from web search: whether the model gets the web tools itself, the
// depth, the tool list (web tools first, then the conversation's MCP tools) and a fresh
// execution context per turn. The chat turn calls `planTurnSearch` for every send.
import { isDesktopShell, isNativeMobile } from '@/shell/platform';
import {
  effective_search_settings,
  resolve_search_depth,
  type SearchSettings,
} from './searchSettings';
import {
  createToolExecuteContext,
  main_model_tools_enabled,
  MAIN_MODEL_LIMITS,
  make_web_tools,
  type FunctionTool,
  type QueriesPreviewPrompt,
  type ToolExecuteContext,
} from './toolLoop';
import type { ToolCall } from './webToolGuidance';
import type { ToolResult } from './toolLoop';
import type { QueryProgress } from './searchProviders';
import type { UrlFetchProgress } from './urlFetch';

export interface TurnSearchPlan {
  /** The model may call the web tools itself (the pre-send search does not run). */
  modelSideTools: boolean;
  /** Search is wanted for this send (mode not off, the chat's switch on, not skipped). */
  searchWanted: boolean;
  researchActive: boolean;
  settings: SearchSettings;
  tools: FunctionTool[];
  executeContext(signal: AbortSignal, onStatus: (text: string) => void): ToolExecuteContext;
}

export interface TurnSearchInput {
  chatSearchEnabled: boolean;
  chatSearchExperience?: string | null;
  expertSearchAllowed?: boolean;
  researchSearchAllowed: boolean;
  localInference: boolean;
  modelId: string | null;
  userText: string;
  agentTeamActive?: boolean;
  /** Advertised MCP tools of the conversation's servers (at most 32 are offered). */
  mcpTools?: FunctionTool[];
  mcpCallLimit?: number;
  executeMcpToolCall?: (call: ToolCall, ctx: ToolExecuteContext) => Promise<ToolResult>;
  queriesPreviewPrompt?: QueriesPreviewPrompt;
  onQueryProgress?: (entries: QueryProgress[]) => void;
  onUrlFetchProgress?: (entries: UrlFetchProgress[]) => void;
  /** Shown while an MCP tool runs ("Calling MCP tool …"). */
  mcpStatusText?: (detail: string) => string;
  /** The settings in force; read from the stored profile when absent. */
  settings?: SearchSettings;
}

export function planTurnSearch(input: TurnSearchInput): TurnSearchPlan {
  const settings =
    input.settings ??
    effective_search_settings({
      isDesktop: isDesktopShell(),
      isNativeMobile: isNativeMobile(),
      expertSearchAllowed: input.expertSearchAllowed,
      localInference: input.localInference,
    });
  const depth = resolve_search_depth({
    threadPinned: input.chatSearchExperience ?? null,
    defaultForNewThreads: settings.searchExperienceDefault,
    researchSearchAllowed: input.researchSearchAllowed,
  });
  const researchActive = depth === 'research';
  const searchWanted = settings.mode !== 'off' && input.chatSearchEnabled;
  const modelSideTools =
    !input.agentTeamActive &&
    main_model_tools_enabled({ searchOn: searchWanted, modelId: input.modelId });
  const mcpTools = input.agentTeamActive ? [] : (input.mcpTools ?? []).slice(0, 32);
  const tools = [
    ...(modelSideTools ? make_web_tools({ research: researchActive }) : []),
    ...mcpTools,
  ];
  const mcpLimit = Math.min(500, Math.max(1, input.mcpCallLimit ?? 100));
  return {
    modelSideTools,
    searchWanted,
    researchActive,
    settings,
    tools,
    executeContext: (signal, onStatus) =>
      createToolExecuteContext({
        settings,
        preferClientSearch: input.localInference || settings.mode === 'client',
        allowPrivateFetch: input.localInference,
        research: researchActive,
        signal,
        onQueryProgress: input.onQueryProgress,
        onUrlFetchProgress: input.onUrlFetchProgress,
        onMcpStatus: (detail) =>
          onStatus(input.mcpStatusText ? input.mcpStatusText(detail) : detail),
        executeMcpToolCall: input.executeMcpToolCall,
        queriesPreviewPrompt: input.queriesPreviewPrompt,
        userTextForPreview: input.userText,
        previewTier: researchActive ? 'research' : 'expert',
        limits: {
          webSearch: MAIN_MODEL_LIMITS.webSearch,
          fetchUrl: MAIN_MODEL_LIMITS.fetchUrl,
          mcp: mcpLimit,
        },
      }),
  };
}

/** Rounds of the main model's loop: 6, or the MCP call limit when MCP tools are offered. */
export function mainModelMaxRounds(plan: TurnSearchPlan, mcpCallLimit = 100): number {
  const hasMcp = plan.tools.some((tool) => tool.function.name.startsWith('mcp__'));
  return hasMcp ? Math.min(500, Math.max(1, mcpCallLimit)) : MAIN_MODEL_LIMITS.rounds;
}
