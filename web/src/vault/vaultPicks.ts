// Files reach the page only through the host's picker and drop grants on the desktop, or
// through the browser's own file input, drop and paste elsewhere.
import { base64UrlToBytes } from '@/channel/base64url';
import { invoke } from '@/shell/hostBridge';
import type { VaultPick } from './ingestTypes';
import { extensionOf, isAcceptedAttachment } from './sniffDocument';

interface PickedFile {
  fileName: string;
  bytesBase64: string;
  declaredMime?: string;
}

function toPick(file: PickedFile): VaultPick {
  return {
    fileName: file.fileName,
    bytes: base64UrlToBytes(file.bytesBase64),
    declaredMime: file.declaredMime ?? null,
  };
}

/** The host's file dialog; cancelling gives none. */
export async function pickVaultFilesOnDesktop(): Promise<VaultPick[]> {
  return (await invoke<PickedFile[]>('desktop_pick_vault_files')).map(toPick);
}

/** Paths dropped on the window (the host reads only paths the user handed over). */
export async function vaultPicksFromDroppedPaths(paths: string[]): Promise<VaultPick[]> {
  const accepted = paths.filter((path) => isAcceptedAttachment(path));
  if (accepted.length === 0) return [];
  return (await invoke<PickedFile[]>('desktop_vault_picks_from_paths', { paths: accepted })).map(
    toPick,
  );
}

export async function vaultPickFromFile(file: File): Promise<VaultPick> {
  return {
    fileName: file.name,
    bytes: new Uint8Array(await file.arrayBuffer()),
    declaredMime: file.type || null,
  };
}

/** Names for pasted pictures that come without a useful one. */
export function pastedImageNames(files: { name: string; type: string }[], now: Date): string[] {
  const stamp = now.toISOString().slice(0, 19).replace(/[:.]/g, '-');
  let unnamed = 0;
  return files.map((file) => {
    if (file.name !== '' && file.name !== 'image.png' && file.name !== 'blob') return file.name;
    unnamed += 1;
    const type = file.type.toLowerCase();
    const ext = type.includes('jpeg')
      ? 'jpg'
      : type.includes('webp')
        ? 'webp'
        : type.includes('gif')
          ? 'gif'
          : 'png';
    return `Screenshot ${stamp}${unnamed > 1 ? `-${unnamed}` : ''}.${ext}`;
  });
}

export const ACCEPT_ATTRIBUTE =
  '.pdf,.doc,.docx,.txt,.md,.markdown,.json,.csv,.png,.jpg,.jpeg,.webp,.gif';

export { extensionOf };
