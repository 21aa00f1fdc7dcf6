// Files dropped on the window or pictures pasted into the message box join the composer's
// attachments. On the desktop the page reads dropped files only through the host, which hands
// over the paths the user dropped (its "drag-drop" event); elsewhere the browser's drop data
// is read. Pasted pictures are the clipboard's own data on every platform.
import { useEffect } from 'react';
import type { ComposerFileReceiver } from '@/chat/composer/composerSlots';
import { isDesktopShell } from '@/shell/platform';
import { listenToHostEvent } from '@/shell/hostEvents';
import { attachFailureText } from './attachmentQueue';
import { attachingAvailable } from './attachingAvailable';
import { composerAttachments, type AttachEnvironment } from './composerAttachmentStore';
import type { VaultPick } from './ingestTypes';
import { isAcceptedAttachment } from './sniffDocument';
import { useAttachEnvironment } from './useAttachEnvironment';
import { pastedImageNames, vaultPickFromFile, vaultPicksFromDroppedPaths } from './vaultPicks';

function carriesFiles(event: DragEvent): boolean {
  return !!event.dataTransfer && [...event.dataTransfer.types].includes('Files');
}

async function attachResolved(env: AttachEnvironment, read: () => Promise<VaultPick[]>) {
  if (!attachingAvailable()) {
    env.alert('alert.attachUnavailableTitle', 'alert.attachUnavailableBody');
    return;
  }
  let picks: VaultPick[];
  try {
    picks = await read();
  } catch (error) {
    env.alert('alert.attachFailedTitle', attachFailureText(error), true);
    return;
  }
  await composerAttachments.attachPicks(picks, env);
}

/** The pictures on the clipboard as picks, each once, named when they come unnamed. */
export async function picksFromClipboard(
  files: File[],
  now: Date = new Date(),
): Promise<VaultPick[]> {
  const seen = new Set<string>();
  const images = files.filter((file) => {
    if (!file.type.toLowerCase().startsWith('image/')) return false;
    const key = `${file.name}\u0000${file.size}\u0000${file.type}\u0000${file.lastModified}`;
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
  const names = pastedImageNames(images, now);
  return Promise.all(
    images.map(async (file, index) => ({
      ...(await vaultPickFromFile(file)),
      fileName: names[index]!,
    })),
  );
}

// Set while a drop is being handled, so the receiver can tell a drop from a paste.
let dropping = false;

/** The composer's taker of pasted pictures and of files dropped on its input row. */
export const receiveComposerFiles: ComposerFileReceiver = (files) => {
  const env = composerAttachments.environment();
  if (!env) return false;
  // A desktop drop: the host delivers the dropped paths itself (below).
  if (dropping && isDesktopShell()) return true;
  if (dropping) {
    const accepted = files.filter((file) => isAcceptedAttachment(file.name));
    if (accepted.length === 0) return false;
    void attachResolved(env, () => Promise.all(accepted.map(vaultPickFromFile)));
    return true;
  }
  void attachResolved(env, () => picksFromClipboard(files));
  return true;
};

/**
 * Keeps the attach environment for the receiver and takes file drops anywhere in the window
 * (a file dropped outside the composer would otherwise replace the page). Shows nothing: the
 * composer highlights its own input row.
 */
export function ComposerFileDrop() {
  const env = useAttachEnvironment();

  useEffect(() => {
    composerAttachments.setEnvironment(env);
    return () => composerAttachments.setEnvironment(null);
  }, [env]);

  useEffect(() => {
    const over = (event: DragEvent) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      if (event.dataTransfer) event.dataTransfer.dropEffect = env ? 'copy' : 'none';
    };
    const starting = (event: DragEvent) => {
      if (carriesFiles(event)) dropping = true;
    };
    const drop = (event: DragEvent) => {
      dropping = false;
      if (!carriesFiles(event)) return;
      const takenByComposer = event.defaultPrevented;
      event.preventDefault();
      if (takenByComposer || isDesktopShell() || !env) return;
      const files = [...(event.dataTransfer?.files ?? [])].filter((file) =>
        isAcceptedAttachment(file.name),
      );
      if (files.length > 0)
        void attachResolved(env, () => Promise.all(files.map(vaultPickFromFile)));
    };
    window.addEventListener('dragover', over);
    window.addEventListener('drop', starting, true);
    window.addEventListener('drop', drop);
    return () => {
      window.removeEventListener('dragover', over);
      window.removeEventListener('drop', starting, true);
      window.removeEventListener('drop', drop);
    };
  }, [env]);

  useEffect(() => {
    if (!env || !isDesktopShell()) return;
    return listenToHostEvent<{ paths?: unknown }>('drag-drop', (payload) => {
      const paths = Array.isArray(payload.paths)
        ? payload.paths.filter((p): p is string => typeof p === 'string')
        : [];
      if (paths.some((path) => isAcceptedAttachment(path)))
        void attachResolved(env, () => vaultPicksFromDroppedPaths(paths));
    });
  }, [env]);

  return null;
}
