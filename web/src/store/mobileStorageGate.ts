// The mobile shell's folder gate: the root found at start, the default folder on request, and a
// folder the user picks (with the chats of the old root copied along when the user agrees). Each
// newly chosen root also takes in the chats the browser database kept before.
import type { MarkdownVolume } from '@/vault/markdownVolume';
import {
  copyChatTreesBetweenRoots,
  DEFAULT_MOBILE_CHAT_ROOT,
  importWebChatsToMarkdown,
  MOBILE_ROOT_FOLDER_NAME,
  pickMobileChatRoot,
  resolveMobileChatRoot,
  sameMobileChatRoot,
  storeMobileChatRoot,
  type MobileRootPickers,
  type MobileRootServices,
  type PickerLabels,
} from './mobileChatRoot';

export interface MobileShellServices extends MobileRootServices {
  pickers: MobileRootPickers;
  volumeFor: (root: string) => MarkdownVolume;
  /** Moves the browser database's chats into a root; the default does it for real. */
  importWebChats?: (volume: MarkdownVolume) => Promise<number>;
}

export type MobileGateState =
  { gate: 'ready'; root: string } | { gate: 'needs_folder'; root: null };

async function importQuietly(services: MobileShellServices, root: string): Promise<void> {
  try {
    await (services.importWebChats ?? importWebChatsToMarkdown)(services.volumeFor(root));
  } catch (error) {
    console.warn('moving browser chats into the chat folder failed', error);
  }
}

/** At start: a stored root that answers, else the default one; else the folder screen. */
export async function openMobileGate(services: MobileShellServices): Promise<MobileGateState> {
  const resolved = await resolveMobileChatRoot(services);
  return resolved.ok
    ? { gate: 'ready', root: resolved.root }
    : { gate: 'needs_folder', root: null };
}

/** "Use default folder": the root, or the failure's text for the folder-access alert. */
export async function takeDefaultMobileFolder(
  services: MobileShellServices,
): Promise<{ ok: true; root: string } | { ok: false; message: string }> {
  try {
    await services.createDefaultFolder();
    const root = DEFAULT_MOBILE_CHAT_ROOT;
    await services.probe(root);
    await importQuietly(services, root);
    await storeMobileChatRoot(services, root);
    return { ok: true, root };
  } catch (error) {
    return { ok: false, message: error instanceof Error ? error.message : String(error) };
  }
}

/** "Choose folder…": the new root, or null when nothing was picked. */
export async function chooseMobileFolder(
  services: MobileShellServices,
  input: {
    currentRoot: string | null;
    labels: PickerLabels;
    confirmMigrate: () => Promise<boolean>;
  },
): Promise<string | null> {
  const picked = await pickMobileChatRoot(services.pickers, MOBILE_ROOT_FOLDER_NAME, input.labels);
  if (!picked) return null;
  const { currentRoot } = input;
  if (currentRoot && !sameMobileChatRoot(currentRoot, picked) && (await input.confirmMigrate())) {
    try {
      await copyChatTreesBetweenRoots(currentRoot, picked, services.volumeFor);
    } catch (error) {
      console.warn('copying chats to the new folder failed', error);
    }
  }
  await importQuietly(services, picked);
  await storeMobileChatRoot(services, picked);
  return picked;
}
