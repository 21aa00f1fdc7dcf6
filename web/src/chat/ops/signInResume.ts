// The send a sign-in or an unreachable local server interrupted: sent again once the user chose
// how (a stashed reply is regenerated), or put back into the composer when the dialog is closed.
import { composerAttachments } from '@/vault/composerAttachmentStore';
import { takeLoginSendStash } from '../loginSendStash';
import { selectChat } from './openChat';
import type { ChatPorts } from './chatPorts';
import { regenerateAssistantMessage } from './replyOperations';

/** Sends the stash of an interrupted sign-in again, through the local route when `local`. */
export function resumeStashedSend(ports: ChatPorts, local: boolean): void {
  const stash = takeLoginSendStash();
  if (!stash) return;
  if (local) {
    ports.setConfidentialModeEnabled(false);
    ports.chatModels.setMode('local');
  }
  const storedChat = stash.chatId && !stash.isDraft ? stash.chatId : null;
  if (storedChat && ports.state.getState().activeId !== storedChat) selectChat(ports, storedChat);
  const replyId = stash.assistantMessageId;
  if (storedChat && replyId) {
    void regenerateAssistantMessage(ports, replyId);
    return;
  }
  const draftStillOpen = stash.chatId !== null && ports.drafts.has(stash.chatId);
  void ports.sendUserMessage(stash.text, {
    attachments: stash.pendingAttachments,
    skill: stash.pendingSkill,
    skipAddUser: stash.skipAddUser,
    ...(storedChat ? { targetChatId: storedChat } : {}),
    ...(draftStillOpen && stash.chatId ? { targetChatId: stash.chatId } : {}),
  });
}

/** Puts the interrupted send back into the composer. */
export function restoreInterruptedSend(ports: ChatPorts): void {
  const stash = takeLoginSendStash();
  // A reply that failed for the lapsed session keeps its message in the chat: nothing to put back.
  if (!stash || stash.skipAddUser) return;
  composerAttachments.restore(
    stash.pendingAttachments as Parameters<typeof composerAttachments.restore>[0],
  );
  if (stash.pendingSkill) ports.state.getState().putPendingSkill(stash.pendingSkill);
  ports.prefillComposer(stash.text);
}

/** Sends the message the unreachable local server refused through the confidential route. */
export function resumeInterruptedSendWithConfidential(ports: ChatPorts): void {
  const kept = ports.keptSend.current;
  ports.keptSend.current = null;
  ports.state.getState().putLocalInferenceUnavailableNotice(false);
  ports.setConfidentialModeEnabled(true);
  ports.chatModels.setMode('confidential');
  if (kept) void ports.sendUserMessage(kept.text, kept.options);
}
