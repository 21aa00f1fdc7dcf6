// The controls other features mount into the composer, by region (see composerSlots.ts). Add a
// component of your own feature to the region's list; keep one entry per line.
import { AgentTeamComposerToggle } from '@/agents/AgentTeamComposerToggle';
import { ImageEditFailureNotice } from '@/imageEdit/ImageEditFailureNotice';
import { McpConnectorsMenu } from '@/mcp/McpConnectorsMenu';
import { ComposerSearchControls, LocalSearchSetupBanner } from '@/search/ComposerSearchControls';
import { ComposerLinkChips, LinkFetchFailureNotice } from '@/search/ComposerLinkFetch';
import { ResearchPersonaSelect } from '@/search/ResearchPersonaSelect';
import { SearchFailureNotice } from '@/search/SearchFailureNotice';
import { useChatState } from '@/chat/state/ChatStateContext';
import { PlannedMaintenanceNotice } from '@/trustScreens/PlannedMaintenance';
import { useConfidentialTrust } from '@/trustScreens/useConfidentialTrust';
import { useLocalInferenceMode } from '@/chat/state/modelsSlice';
import { ComposerTurnProgress } from '@/chat/progress/TurnProgressChips';
import { SharedContextChip } from '@/sharedContext/SharedContextChip';
import { ComposerSkillButton, PendingSkillChip } from '@/skills/ChatSkills';
import { ComposerAttachButton, PendingAttachmentChips } from '@/vault/ComposerAttachments';
import { ComposerFileDrop, receiveComposerFiles } from '@/vault/ComposerFileDrop';
import { useAttachEnvironment } from '@/vault/useAttachEnvironment';
import {
  HostedSetupGuidanceNotice,
  LocalInferenceUnavailableNotice,
  ThreadQualityNotice,
} from './ComposerNotices';
import type {
  ComposerFileReceiver,
  ComposerRegion,
  ComposerSlotComponent,
  ComposerSlotProps,
} from './composerSlots';

function AttachDocuments() {
  return <ComposerAttachButton env={useAttachEnvironment()} />;
}

function ConnectorsMenu({ chatId }: ComposerSlotProps) {
  return <McpConnectorsMenu conversationId={chatId} />;
}

function SearchControls() {
  return <ComposerSearchControls localInference={useLocalInferenceMode()} />;
}

function ResearchPersona({ chatId }: ComposerSlotProps) {
  return <ResearchPersonaSelect chatId={chatId} localInference={useLocalInferenceMode()} />;
}

function LocalSearchSetup() {
  return <LocalSearchSetupBanner localInference={useLocalInferenceMode()} />;
}

function PlannedMaintenance() {
  const modeEnabled = useChatState((state) => state.confidentialModeEnabled);
  const engineId = useConfidentialTrust().selectedEngineId;
  return <PlannedMaintenanceNotice modeEnabled={modeEnabled} engineId={engineId} />;
}

function AgentTeamToggle({ draft }: ComposerSlotProps) {
  return <AgentTeamComposerToggle composerText={draft} />;
}

export * as slashCommands from './slashCommands';
export { SlashCommandList } from './SlashCommandList';

export const composerMounts: Record<ComposerRegion, readonly ComposerSlotComponent[]> = {
  notices: [
    LocalInferenceUnavailableNotice, //
    SearchFailureNotice, //
    LinkFetchFailureNotice, //
    ImageEditFailureNotice, //
    ThreadQualityNotice, //
    HostedSetupGuidanceNotice, //
    LocalSearchSetup, //
    PlannedMaintenance, //
    ComposerFileDrop, //
  ],
  progress: [
    ComposerTurnProgress, //
    ComposerLinkChips, //
  ],
  context: [
    SharedContextChip, //
    PendingSkillChip, //
    PendingAttachmentChips, //
  ],
  inputStart: [
    ComposerSkillButton, //
    AttachDocuments, //
  ],
  toolbar: [
    ConnectorsMenu, //
  ],
  options: [
    SearchControls, //
    ResearchPersona, //
    AgentTeamToggle, //
  ],
};

/** Takers of files pasted (images only) or dropped on the input row; the first that returns
 *  true took them. With none, pasting and dropping files do nothing special. */
export const composerFileReceivers: readonly ComposerFileReceiver[] = [
  receiveComposerFiles, //
];
