// The desktop chat data root behind the storage gate: read it, or have the host make the
// default one; and the user's choice of another folder, with the optional migration.
import { invoke } from '@/shell/hostBridge';

/** The ready root's path, or null when the host has none and cannot make one. */
export async function openDesktopChatRoot(): Promise<string | null> {
  try {
    const current = await invoke<string | null>('desktop_get_chat_root');
    if (current) return current;
    return await invoke<string>('desktop_ensure_chat_root');
  } catch (error) {
    console.warn('chat data root unavailable', error);
    return null;
  }
}

/** Lets the user pick a folder and makes it the root; null when none was picked. */
export async function pickAndSetDesktopChatRoot(
  readyRoot: string | null,
  confirmMigrate: (to: string) => Promise<boolean>,
): Promise<string | null> {
  const picked = await invoke<string | null>('desktop_pick_chat_root');
  if (!picked) return null;
  let migrateFrom: string | null = null;
  if (readyRoot && readyRoot !== picked && (await confirmMigrate(picked))) migrateFrom = readyRoot;
  await invoke('desktop_set_chat_root', { path: picked, migrateFrom });
  return picked;
}
