// The mobile shell's chat data root: how its text is stored and compared, which kind of volume
// reaches it, how it is found at start, and the one-time moves of chats into a new root.
// The shell's services (preferences, file system, pickers) are passed in; this module knows
// nothing of the platform.
import type { MarkdownVolume } from '@/vault/markdownVolume';
import { sortChatMessages } from './chatRecords';
import { MarkdownChatStore } from './markdownChatStore';
import { WebChatDatabase } from './webChatStore';

export const DEFAULT_MOBILE_CHAT_ROOT = 'documents:Quorvel';
export const MOBILE_CHAT_ROOT_PREFERENCE = 'quorvel.mobileChatRootUri';
export const MOBILE_ROOT_FOLDER_NAME = 'Quorvel';

/** '\' as '/', no leading or trailing '/', no empty segments; ".." and "." are refused. */
export function normalizeVolumePath(path: string): string {
  const segments = path
    .replace(/\\/g, '/')
    .split('/')
    .filter((segment) => segment !== '');
  for (const segment of segments) {
    if (segment === '..') throw new Error("path must not contain '..'");
    if (segment === '.') throw new Error("path must not contain '.' segments");
  }
  return segments.join('/');
}

function decodedFileUriPath(uri: string): string | null {
  if (!uri.toLowerCase().startsWith('file://')) return null;
  const rest = uri.slice('file://'.length);
  try {
    return decodeURIComponent(rest);
  } catch {
    return rest;
  }
}

/**
 * The part of a path below an app container's documents folder
 * (…/Containers/Data/Application/<app>/Documents/…), or null when it runs through none.
 */
export function belowAppDocuments(path: string): string | null {
  const segments = path.split('/').filter((segment) => segment !== '');
  const lower = segments.map((segment) => segment.toLowerCase());
  for (let i = 0; i + 4 < lower.length; i += 1) {
    if (
      lower[i] === 'containers' &&
      lower[i + 1] === 'data' &&
      lower[i + 2] === 'application' &&
      lower[i + 4] === 'documents'
    ) {
      return segments.slice(i + 5).join('/');
    }
  }
  return null;
}

function isRootFolderName(segment: string | undefined): boolean {
  return segment !== undefined && segment.toLowerCase() === MOBILE_ROOT_FOLDER_NAME.toLowerCase();
}

export function isDefaultMobileChatRoot(root: string): boolean {
  const text = root.trim();
  if (text === DEFAULT_MOBILE_CHAT_ROOT || text === MOBILE_ROOT_FOLDER_NAME) return true;
  const path = decodedFileUriPath(text);
  if (path === null) return false;
  const below = belowAppDocuments(path);
  if (below === null) return false;
  return below === '' || isRootFolderName(below.split('/').pop());
}

function normalizedRoot(root: string): string {
  if (isDefaultMobileChatRoot(root)) return DEFAULT_MOBILE_CHAT_ROOT;
  const text = root.trim();
  const path = decodedFileUriPath(text);
  if (path !== null) return path.replace(/^\/private\/var\//, '/var/').toLowerCase();
  return text.replace(/\/+$/, '');
}

export function sameMobileChatRoot(a: string, b: string): boolean {
  return normalizedRoot(a) === normalizedRoot(b);
}

/** The text kept in the preferences for a root. */
export function storedMobileChatRoot(root: string): string {
  return isDefaultMobileChatRoot(root) ? DEFAULT_MOBILE_CHAT_ROOT : root.trim();
}

export type MobilePlatform = 'ios' | 'android';

/** Which volume reaches a root: the app's file service at a path, or the document-tree plugin. */
export type ChatRootVolumeChoice =
  | { kind: 'app-documents'; path: string; inDocumentsArea: boolean }
  | { kind: 'document-tree'; uri: string };

export function volumeChoiceForChatRoot(
  root: string,
  platform: MobilePlatform,
): ChatRootVolumeChoice {
  const text = root.trim();
  if (text.toLowerCase().startsWith('content://')) return { kind: 'document-tree', uri: text };
  if (isDefaultMobileChatRoot(text)) {
    return { kind: 'app-documents', path: MOBILE_ROOT_FOLDER_NAME, inDocumentsArea: true };
  }
  const path = decodedFileUriPath(text);
  if (path !== null) {
    if (platform === 'ios') {
      const below = belowAppDocuments(path);
      return below === null
        ? { kind: 'document-tree', uri: text }
        : { kind: 'app-documents', path: below, inDocumentsArea: true };
    }
    return { kind: 'app-documents', path, inDocumentsArea: false };
  }
  return { kind: 'app-documents', path: text, inDocumentsArea: false };
}

const COPIED_TREES = ['chats', 'conversations', 'skills'];

/** Copies the chats, legacy chats and skills trees as text; the old tree stays. */
export async function copyChatTrees(from: MarkdownVolume, to: MarkdownVolume): Promise<void> {
  const copy = async (rel: string): Promise<void> => {
    if (await from.isDirectory(rel)) {
      await to.mkdir(rel);
      for (const name of await from.listNames(rel)) await copy(`${rel}/${name}`);
      return;
    }
    const text = await from.readUtf8(rel);
    if (text !== null) await to.writeUtf8(rel, text);
  };
  for (const tree of COPIED_TREES) {
    if (await from.exists(tree)) await copy(tree);
  }
}

/** Copies between two roots unless they are the same text. */
export async function copyChatTreesBetweenRoots(
  oldRoot: string,
  newRoot: string,
  volumeFor: (root: string) => MarkdownVolume,
): Promise<void> {
  if (oldRoot.trim() === newRoot.trim()) return;
  await copyChatTrees(volumeFor(oldRoot), volumeFor(newRoot));
}

/**
 * Moves every chat of the hosted web's database into a markdown root, then deletes the
 * database. A failure stops before the deletion, so nothing is lost. Gives the number moved.
 */
export async function importWebChatsToMarkdown(
  volume: MarkdownVolume,
  database: WebChatDatabase = new WebChatDatabase(),
): Promise<number> {
  try {
    const [chats, messages] = await Promise.all([
      database.chats.toArray(),
      database.messages.toArray(),
    ]);
    if (chats.length === 0) return 0;
    const store = new MarkdownChatStore(volume);
    for (const chat of chats) {
      const own = messages.filter((m) => m.chatId === chat.id);
      await store.importChatWithFixedId({
        chatId: chat.id,
        title: chat.title,
        createdAt: chat.createdAt,
        updatedAt: chat.updatedAt,
        messages: sortChatMessages(
          own.map((m) => ({ id: m.id, role: m.role, content: m.content, timestamp: m.timestamp })),
        ),
      });
    }
    database.close();
    await database.delete();
    return chats.length;
  } finally {
    database.close();
  }
}

/** The mobile shell's services the root handling needs. */
export interface MobileRootServices {
  readPreference(key: string): Promise<string | null>;
  writePreference(key: string, value: string | null): Promise<void>;
  /** Lists the root folder; fails when it cannot be reached. */
  probe(root: string): Promise<void>;
  /** Creates the folder Quorvel in the app's documents area, with its parents. */
  createDefaultFolder(): Promise<void>;
}

export type MobileRootResolution = { ok: true; root: string } | { ok: false };

export async function storeMobileChatRoot(
  services: MobileRootServices,
  root: string | null,
): Promise<void> {
  const text = root === null ? '' : root.trim();
  await services.writePreference(
    MOBILE_CHAT_ROOT_PREFERENCE,
    text === '' ? null : storedMobileChatRoot(text),
  );
}

export async function createDefaultMobileChatRoot(services: MobileRootServices): Promise<string> {
  await services.createDefaultFolder();
  await services.probe(DEFAULT_MOBILE_CHAT_ROOT);
  await storeMobileChatRoot(services, DEFAULT_MOBILE_CHAT_ROOT);
  return DEFAULT_MOBILE_CHAT_ROOT;
}

/** A stored root that answers, else the default root (created when missing). */
export async function resolveMobileChatRoot(
  services: MobileRootServices,
): Promise<MobileRootResolution> {
  try {
    const stored = (await services.readPreference(MOBILE_CHAT_ROOT_PREFERENCE))?.trim() ?? '';
    if (stored !== '' && !isDefaultMobileChatRoot(stored)) {
      try {
        await services.probe(stored);
        return { ok: true, root: stored };
      } catch {
        // An unreachable root falls back to the default one below.
      }
    }
    return { ok: true, root: await createDefaultMobileChatRoot(services) };
  } catch {
    return { ok: false };
  }
}

export interface PickerLabels {
  createFolderTitle: string;
  createFolderMessage: string;
  createFolderAction: string;
  useFolderAction: string;
  cancelAction: string;
}

export interface MobileRootPickers {
  platform: MobilePlatform;
  /** The document-tree plugin's own picker (iOS). */
  pickDirectoryWithPlugin(folderName: string, labels: PickerLabels): Promise<string | null>;
  /** The shell's general directory picker. */
  pickDirectory(): Promise<string | null>;
  /** Creates a folder inside a picked "content://" or "file://" folder; gives its URI. */
  mkdirIn(parentUri: string, name: string): Promise<string>;
}

function pluginMissing(error: unknown): boolean {
  const message = (error instanceof Error ? error.message : String(error)).toLowerCase();
  return ['not implemented', 'unimplemented', 'unavailable on web'].some((t) =>
    message.includes(t),
  );
}

/** Asks the user for a chat root; null when nothing was picked or picking failed. */
export async function pickMobileChatRoot(
  pickers: MobileRootPickers,
  folderName: string,
  labels: PickerLabels,
): Promise<string | null> {
  if (pickers.platform === 'ios') {
    try {
      return await pickers.pickDirectoryWithPlugin(folderName, labels);
    } catch (error) {
      if (!pluginMissing(error)) return null;
    }
  }
  try {
    const picked = await pickers.pickDirectory();
    if (!picked) return null;
    const last = picked.replace(/\/+$/, '').split('/').pop() ?? '';
    let lastDecoded = last;
    try {
      lastDecoded = decodeURIComponent(last);
    } catch {
      // A malformed escape is compared as written.
    }
    if (lastDecoded.toLowerCase() === folderName.toLowerCase()) return picked;
    if (/^(content|file):\/\//i.test(picked)) return await pickers.mkdirIn(picked, folderName);
    return `${picked}/${encodeURIComponent(folderName)}`;
  } catch {
    return null;
  }
}
