// The desktop chat data root behind the storage gate: read it, or have the host make the
// default one; and the user's choice of another folder, with the optional migration.
import { invoke } from '@/shell/hostBridge';

/** The configured root, else the default one made now; rejects when the host can do neither. */
export async function lookUpDesktopChatRoot(): Promise<string> {
  const configured = await invoke<string | null>('desktop_get_chat_root');
  if (configured) return configured;
  return invoke<string>('desktop_ensure_chat_root');
}

/** The ready root's path, or null when the host has none and cannot make one. */
export async function openDesktopChatRoot(): Promise<string | null> {
  try {
    return await lookUpDesktopChatRoot();
  } catch (error) {
    console.warn('chat data root unavailable', error);
    return null;
  }
}

// The page asks for the root as it starts, before its first render, so the answer is on its way
// while the first screen's script runs; the storage gate takes that lookup the first time.
let lookupAtStart: Promise<string> | null = null;
let rootAtStart: string | null = null;

export function lookUpDesktopChatRootAtStart(): void {
  const lookup = lookUpDesktopChatRoot();
  lookupAtStart = lookup;
  lookup.then(
    (root) => {
      if (lookupAtStart === lookup) rootAtStart = root;
    },
    () => undefined,
  );
}

/** The root the start's lookup found, when it has arrived and was not taken yet; else null. */
export function desktopChatRootFoundAtStart(): string | null {
  return rootAtStart;
}

/** The root: the start's lookup the first time, a new one after (the root may have changed). */
export function takeDesktopChatRoot(): Promise<string> {
  const lookup = lookupAtStart;
  lookupAtStart = null;
  rootAtStart = null;
  return lookup ?? lookUpDesktopChatRoot();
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
