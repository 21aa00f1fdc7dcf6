// The chat screen's operations whose code comes after the first screen (ops/chatOperations): each
// hands its call to that script, at once once it is there.
import type { ChatContextValue } from '../chatTypes';
import type { Operate } from './useSendPath';

type LaterAction =
  | 'suggestSaferWordingForGuard'
  | 'prepareHostedTaskModel'
  | 'selectChat'
  | 'createChat'
  | 'removeChat'
  | 'removeChats'
  | 'renameChat'
  | 'toggleNewChatTargetCategoryPath'
  | 'startNewChatInFolder'
  | 'setThreadSearchExperience'
  | 'setThreadSearchEnabled'
  | 'regenerateAssistantMessage'
  | 'continueAssistantMessage'
  | 'removeAssistantMessage'
  | 'removeConversationRound'
  | 'dismissThreadQualityBanner'
  | 'regenerateLastRepetitionAssistant'
  | 'summarizeAndContinueThread'
  | 'resumeInterruptedSendWithConfidential'
  | 'resumeInterruptedSendAfterLogin'
  | 'resumeInterruptedSendWithLocalInference'
  | 'restoreInterruptedSend'
  | 'saveChatTurnAsSkill';

export type LaterActions = Required<Pick<ChatContextValue, LaterAction>>;

export function laterActions(operate: Operate): LaterActions {
  return {
    suggestSaferWordingForGuard: (input) =>
      operate(false, (code, on) => code.suggestSaferWordingForGuard(on, input)),
    prepareHostedTaskModel: () => operate(false, (code, on) => code.prepareHostedTaskModel(on)),
    selectChat: (id) => void operate(undefined, (code, on) => code.selectChat(on, id)),
    createChat: () => void operate(undefined, (code, on) => code.createChat(on)),
    removeChat: (id) => operate(false, (code, on) => code.removeChat(on, id)),
    removeChats: (ids) =>
      operate({ deleted: 0, failed: ids.length }, (code, on) => code.removeChats(on, ids)),
    renameChat: (id, title) => operate(false, (code, on) => code.renameChat(on, id, title)),
    toggleNewChatTargetCategoryPath: (path) =>
      void operate(undefined, (code, on) => code.toggleNewChatTargetCategoryPath(on, path)),
    startNewChatInFolder: (path) =>
      void operate(undefined, (code, on) => code.startNewChatInFolder(on, path)),
    setThreadSearchExperience: (value) =>
      void operate(undefined, (code, on) => code.setThreadSearchExperience(on, value)),
    setThreadSearchEnabled: (enabled) =>
      void operate(undefined, (code, on) => code.setThreadSearchEnabled(on, enabled)),
    regenerateAssistantMessage: (id) =>
      void operate(undefined, (code, on) => code.regenerateAssistantMessage(on, id)),
    continueAssistantMessage: (id) =>
      void operate(undefined, (code, on) => code.continueAssistantMessage(on, id)),
    removeAssistantMessage: (chatId, id) =>
      void operate(undefined, (code, on) => code.removeAssistantMessage(on, chatId, id)),
    removeConversationRound: (chatId, id) =>
      void operate(undefined, (code, on) => code.removeConversationRound(on, chatId, id)),
    dismissThreadQualityBanner: () =>
      void operate(undefined, (code, on) => code.dismissThreadQualityBanner(on)),
    regenerateLastRepetitionAssistant: () =>
      void operate(undefined, (code, on) => code.regenerateLastRepetitionAssistant(on)),
    summarizeAndContinueThread: () =>
      void operate(undefined, (code, on) => code.summarizeAndContinueThread(on)),
    resumeInterruptedSendWithConfidential: () =>
      void operate(undefined, (code, on) => code.resumeInterruptedSendWithConfidential(on)),
    resumeInterruptedSendAfterLogin: () =>
      void operate(undefined, (code, on) => code.resumeStashedSend(on, false)),
    resumeInterruptedSendWithLocalInference: () =>
      void operate(undefined, (code, on) => code.resumeStashedSend(on, true)),
    restoreInterruptedSend: () =>
      void operate(undefined, (code, on) => code.restoreInterruptedSend(on)),
    saveChatTurnAsSkill: (userText, assistantText) =>
      void operate(undefined, (code, on) => code.saveChatTurnAsSkill(on, userText, assistantText)),
  };
}
