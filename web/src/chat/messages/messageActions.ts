// The operations the message list hands to its items: one stable object, so that items do not
// re-render when the chat state changes for other reasons.
import type { GuardAction } from './messageView';

export type RemovalKind = 'response' | 'round';

export interface MessageActions {
  regenerate(assistantId: string): void;
  continueReply(assistantId: string): void;
  askRemoval(kind: RemovalKind, assistantId: string): void;
  prefillComposer(text: string): void;
  sendFollowUp(text: string): void;
  /** Null when the open chat cannot save skills. */
  saveAsSkill: ((userText: string, reply: string) => void) | null;
  /** Resolves true when a safer wording was suggested. */
  suggestSaferWording: ((text: string, categories: string[]) => Promise<boolean>) | null;
}

export type { GuardAction };
