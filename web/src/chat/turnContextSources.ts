// The stores a turn reads beyond the chat (the vault for attachments, none on the hosted web,
// and the folders' shared-context packs), one set for the page. The composer reads them too,
// so they are kept apart from the turn's context work in turnContext.ts.
import { isDesktopShell, isNativeMobile } from '@/shell/platform';
import { SharedContext } from '@/sharedContext/sharedContext';
import {
  BrowserSharedContextStorage,
  VolumeSharedContextStorage,
} from '@/sharedContext/sharedContextStorage';
import { DesktopMarkdownVolume, type MarkdownVolume } from '@/vault/markdownVolume';
import { VaultService, type AttachmentScope } from '@/vault/vaultService';

export interface TurnAttachment {
  fileId: string;
  fileName: string;
  scope: AttachmentScope;
  chatId?: string;
  manifest?: unknown;
}

/** The stores the turn reads: the vault (none on the hosted web) and the folder packs. */
export interface TurnContextSources {
  vault: VaultService | null;
  sharedContext: SharedContext;
}

let sources: TurnContextSources | null = null;
let mobileVolume: MarkdownVolume | null = null;

/** The mobile data folder's volume, while it is known. */
export function setMobileVaultVolume(volume: MarkdownVolume | null): void {
  mobileVolume = volume;
  sources = null;
}

export function turnContextSources(): TurnContextSources {
  if (sources) return sources;
  if (isDesktopShell()) {
    const volume = new DesktopMarkdownVolume();
    sources = {
      vault: new VaultService(volume),
      sharedContext: new SharedContext(new VolumeSharedContextStorage(volume)),
    };
  } else {
    sources = {
      vault: isNativeMobile() && mobileVolume ? new VaultService(mobileVolume) : null,
      sharedContext: new SharedContext(new BrowserSharedContextStorage()),
    };
  }
  return sources;
}

/** For tests and for a changed data folder. */
export function setTurnContextSources(next: TurnContextSources | null): void {
  sources = next;
}
