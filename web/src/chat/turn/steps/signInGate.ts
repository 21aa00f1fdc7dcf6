// Sign-in before a confidential send: the send is kept in the sign-in stash and the sign-in
// page opens; after sign-in the stash is sent again (or its reply regenerated).
import type { PendingAttachment, PendingSkill, SendOptions, TurnEnvironment } from '../turnTypes';
import { endRun, type StepResult, type Turn } from './turn';

export function stashSendForSignIn(
  env: TurnEnvironment,
  text: string,
  options: Pick<SendOptions, 'targetChatId' | 'skipAddUser'>,
  skill: PendingSkill | null,
  attachments: PendingAttachment[],
  assistantMessageId: string | null,
): void {
  const chatId = options.targetChatId ?? env.screen.activeChatId();
  env.stashForSignIn?.({
    text,
    chatId,
    isDraft: chatId ? env.screen.isDraft(chatId) : true,
    newChatTargetCategoryPath: env.screen.newChatTargetCategoryPath(),
    pendingSkill: skill,
    pendingAttachments: attachments,
    autoSend: true,
    skipAddUser: options.skipAddUser ?? false,
    assistantMessageId,
    savedAt: env.now(),
  });
  env.screen.openSignIn?.(env.t('alert.confidentialSignInRequiredBody'));
}

/** Step: the route of the turn; sign-in may have become necessary while the queue waited. */
export function signInGate({ env, entry }: Turn): StepResult {
  const route = env.route();
  const confidential = !!route?.confidential && !!route.engineId;
  if (route?.confidential && env.needsSignIn()) {
    stashSendForSignIn(
      env,
      entry.text,
      { targetChatId: entry.targetChatId ?? undefined },
      entry.pendingSkill,
      entry.pendingAttachments,
      null,
    );
    return { end: endRun(false, true) };
  }
  return { route, confidential };
}
