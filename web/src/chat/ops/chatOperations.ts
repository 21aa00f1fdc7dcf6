// The chat operations the first screen does not run: a script of its own, loaded with the send
// path once the page is idle, or at once when the user does one of them sooner.
export { buildSendPath } from './turnEnvironment';
export { followSharedSelection, selectChat } from './openChat';
export { reloadOpenTranscript } from './transcriptReload';
export {
  chooseDesktopChatFolder,
  createChat,
  removeChat,
  removeChats,
  renameChat,
  setThreadSearchEnabled,
  setThreadSearchExperience,
  startNewChatInFolder,
  toggleNewChatTargetCategoryPath,
} from './listOperations';
export {
  continueAssistantMessage,
  dismissThreadQualityBanner,
  regenerateAssistantMessage,
  regenerateLastRepetitionAssistant,
  removeAssistantMessage,
  removeConversationRound,
  saveChatTurnAsSkill,
  suggestSaferWordingForGuard,
  summarizeAndContinueThread,
} from './replyOperations';
export {
  restoreInterruptedSend,
  resumeInterruptedSendWithConfidential,
  resumeStashedSend,
} from './signInResume';
export {
  bootstrapHostedConfidentialSession,
  completeFolderTask,
  prepareHostedTaskModel,
} from './confidentialOperations';
