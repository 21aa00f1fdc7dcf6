// The composer's pending attachments and the work that fills them: picks from the host's
// dialog, drops and pastes are read and stored one after the other, and a send waits for
// whatever is still being read. One list for the page, read by the composer and the send. The
// vault's code (reading and storing files) loads with the first attach, not with the page.
import { useSyncExternalStore } from 'react';
import type { TurnAttachment } from '@/chat/turnContextSources';
import { attachFailureText, AttachmentQueue } from './attachmentQueue';
import type { IngestManifest, VaultPick } from './ingestTypes';
import { isDesktopShell } from '@/shell/platform';

export interface PendingAttachment extends TurnAttachment {
  manifest: IngestManifest;
}

export interface AttachEnvironment {
  /** The chat to attach to, stored first when it is still a draft; null ends the attach. */
  ensureChat(): Promise<string | null>;
  alert(titleKey: string, bodyKeyOrText?: string, literal?: boolean): void;
  status(key: string | null): void;
}

type Listener = () => void;

class ComposerAttachments {
  private pending: PendingAttachment[] = [];
  private statusKey: string | null = null;
  private env: AttachEnvironment | null = null;
  private readonly listeners = new Set<Listener>();
  private readonly queue = new AttachmentQueue();

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  snapshot = (): PendingAttachment[] => this.pending;

  /** The chat screen's attach environment while the composer is shown (for dropped and
   *  pasted files, which arrive without one). */
  environment = (): AttachEnvironment | null => this.env;

  setEnvironment(env: AttachEnvironment | null): void {
    this.env = env;
  }

  /** The busy line's key while files are being read, or null. */
  status = (): string | null => this.statusKey;

  setStatus(key: string | null): void {
    if (this.statusKey === key) return;
    this.statusKey = key;
    for (const listener of this.listeners) listener();
  }

  private set(next: PendingAttachment[]): void {
    this.pending = next;
    for (const listener of this.listeners) listener();
  }

  attachPicks(picks: VaultPick[], env: AttachEnvironment): Promise<void> {
    if (picks.length === 0) return Promise.resolve();
    return this.queue.run(() => this.attachNow(picks, env));
  }

  private async attachNow(picks: VaultPick[], env: AttachEnvironment): Promise<void> {
    const chatId = await env.ensureChat();
    if (!chatId) return;
    const { turnContextSources } = await import('@/chat/turnContextSources');
    const vault = turnContextSources().vault;
    if (!vault) {
      env.alert('alert.attachUnavailableTitle', 'alert.attachUnavailableBody');
      return;
    }
    env.status('status.ingestingAttachments');
    try {
      for (const pick of picks) {
        const saved = await vault.saveChatAttachment(chatId, pick);
        this.set([...this.pending, { ...saved, scope: 'chat', chatId }]);
      }
    } catch (error) {
      env.alert('alert.attachFailedTitle', attachFailureText(error), true);
    } finally {
      env.status(null);
    }
  }

  /** The host's file dialog, then attach. */
  async attachFromDialog(env: AttachEnvironment): Promise<void> {
    if (!isDesktopShell()) return;
    let picks: VaultPick[];
    try {
      const { pickVaultFilesOnDesktop } = await import('./vaultPicks');
      picks = await pickVaultFilesOnDesktop();
    } catch (error) {
      env.alert('alert.attachFailedTitle', attachFailureText(error), true);
      return;
    }
    await this.attachPicks(picks, env);
  }

  attachTeamReference(manifest: IngestManifest): void {
    if (this.pending.some((p) => p.fileId === manifest.fileId)) return;
    this.set([
      ...this.pending,
      { fileId: manifest.fileId, fileName: manifest.fileName, scope: 'team', manifest },
    ]);
  }

  remove(fileId: string): void {
    this.set(this.pending.filter((p) => p.fileId !== fileId));
  }

  clear(): void {
    if (this.pending.length > 0) this.set([]);
  }

  /** Puts attachments back (a send that did not happen). */
  restore(attachments: PendingAttachment[]): void {
    this.set(attachments);
  }

  settled(): Promise<void> {
    return this.queue.settled();
  }
}

export const composerAttachments = new ComposerAttachments();

/** The attachments waiting to be sent, following the list. */
export function usePendingAttachments(): PendingAttachment[] {
  return useSyncExternalStore(composerAttachments.subscribe, composerAttachments.snapshot);
}
