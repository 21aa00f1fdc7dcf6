// Attach work for the composer: each pick is ingested and stored in turn, behind earlier
// attach work, so that a send can wait for every attachment still being read.
import type { VaultPick } from './ingestTypes';
import type { SavedAttachment, VaultService } from './vaultService';

export class AttachmentQueue {
  private tail: Promise<unknown> = Promise.resolve();

  /** Runs `task` after every earlier one has ended. */
  run<T>(task: () => Promise<T>): Promise<T> {
    const work = this.tail.then(task);
    this.tail = work.catch(() => undefined);
    return work;
  }

  /** Stores the picks for the chat, each handed to `onSaved` as soon as it is stored. */
  attach(
    vault: VaultService,
    chatId: string,
    picks: VaultPick[],
    onSaved: (saved: SavedAttachment) => void,
  ): Promise<void> {
    return this.run(async () => {
      for (const pick of picks) onSaved(await vault.saveChatAttachment(chatId, pick));
    });
  }

  /** Resolves once all attach work started so far has ended, however it ended. */
  settled(): Promise<void> {
    return this.tail.then(() => undefined);
  }
}

/** The failure text of an attach, cut for the alert. */
export function attachFailureText(error: unknown): string {
  const text = error instanceof Error ? error.message : String(error);
  return text.length > 480 ? text.slice(0, 480) : text;
}
