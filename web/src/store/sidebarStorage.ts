// What the sidebar keeps in the browser's local storage: folder open states, folders made
// before they hold a chat, refine dismissals and the folder introduction. Unreadable values read
// as empty; storage failures are ignored.
import { categoryPathKey, normalizeCategoryPath } from './categoryPath';

export const FOLDER_OPEN_KEY = 'quorvel.sidebar.folderOpen.v1';
export const EMPTY_FOLDERS_KEY = 'quorvel.sidebar.emptyCategoryFolders.v1';
export const REFINE_DISMISSED_KEY = 'quorvel.folderRefine.dismissedAtUserTurn';
export const FOLDERS_INTRO_KEY = 'quorvel.conversationFolders.introV1';

function read(key: string): unknown {
  try {
    const text = window.localStorage.getItem(key);
    return text === null ? null : (JSON.parse(text) as unknown);
  } catch {
    return null;
  }
}

function write(key: string, value: unknown): void {
  try {
    window.localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // dropped
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function readFolderOpenStates(): Record<string, boolean> {
  const raw = read(FOLDER_OPEN_KEY);
  const out: Record<string, boolean> = {};
  if (!isRecord(raw)) return out;
  for (const [key, value] of Object.entries(raw)) {
    if (key && typeof value === 'boolean') out[key] = value;
  }
  return out;
}

export function writeFolderOpenStates(states: Record<string, boolean>): void {
  write(FOLDER_OPEN_KEY, states);
}

function uniqueFolders(raw: unknown): string[][] {
  if (!Array.isArray(raw)) return [];
  const seen = new Set<string>();
  const out: string[][] = [];
  for (const entry of raw) {
    if (!Array.isArray(entry)) continue;
    const path = normalizeCategoryPath(entry.filter((s): s is string => typeof s === 'string'));
    const key = categoryPathKey(path);
    if (path.length === 0 || seen.has(key)) continue;
    seen.add(key);
    out.push(path);
  }
  return out;
}

export function readEmptyFolders(): string[][] {
  return uniqueFolders(read(EMPTY_FOLDERS_KEY));
}

export function writeEmptyFolders(folders: readonly string[][]): void {
  write(EMPTY_FOLDERS_KEY, uniqueFolders(folders));
}

export function readRefineDismissals(): Record<string, number> {
  const raw = read(REFINE_DISMISSED_KEY);
  const out: Record<string, number> = {};
  if (!isRecord(raw)) return out;
  for (const [chatId, value] of Object.entries(raw)) {
    if (value === true) out[chatId] = 1;
    else if (typeof value === 'number' && Number.isFinite(value)) out[chatId] = value;
  }
  return out;
}

export function setRefineDismissed(chatId: string, dismissed: boolean): void {
  const all = readRefineDismissals();
  if (dismissed) all[chatId] = 1;
  else delete all[chatId];
  write(REFINE_DISMISSED_KEY, all);
}

export function foldersIntroAcknowledged(): boolean {
  try {
    return window.localStorage.getItem(FOLDERS_INTRO_KEY) === '1';
  } catch {
    return false;
  }
}

export function acknowledgeFoldersIntro(): void {
  try {
    window.localStorage.setItem(FOLDERS_INTRO_KEY, '1');
  } catch {
    // dropped
  }
}
