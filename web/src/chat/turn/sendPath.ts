// The chat send path, a script of its own that the page loads right after its first frame: the
// turn runner and what a turn uses (model requests over the confidential channel or a local
// server, the content guard, search and tool rounds, agent teams, the documents and pictures a
// turn carries, reply actions). The chat state reaches it through `sendPathOnFirstUse`.
export { ChatTurnRunner } from './chatTurnRunner';
export {
  confidentialModelRequest,
  confidentialTaskModel,
  confidentialTeamPort,
  localModelRequest,
  localTaskModel,
} from './modelRequest';
export { createTeamTurn } from './turnAgentTeam';
export { planTurnTools } from './turnTools';
export { getStreamIdleTimeoutMs } from './streamWatchdog';
export {
  continueAssistantMessage,
  regenerateAssistantMessage,
  removeAssistantMessage,
  removeConversationRound,
} from './replyActions';
export { lastRepetitionReply, summarizeAndContinueThread } from './threadQuality';
export { repairInterruptedReplies } from './replyRepair';
export { draftFromChatTurn } from '@/skills/skillPrompt';
export { usageMetrics } from '@/gateway/usageEvents';
export { installQualityIncidentReports } from '../reply/qualityIncidents';
export { applyTurnContext } from '../turnContext';
export { guardPromptCheck, withContentGuard } from '../guard/turnGuard';
export {
  rewordingFailureText,
  rewordingStatusLine,
  suggestSaferWording,
} from '../guard/contentGuard';
export { decideImageSend } from '../models/visionSupport';
export { planTurnSearch } from '@/search/turnSearchPlan';
export { researchPromptsFrom } from '@/search/pipeline/researchPrompts';
export { reportAgentTeamRun } from '@/agents/agentTeamUsage';
export { sendRunsAsTeam, teamWorkerBound } from '@/agents/agentTeamSession';
