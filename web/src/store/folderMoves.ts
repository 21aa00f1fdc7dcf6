// The rules for moving and renaming folders and the plans the provider carries out: which
// chats change path and how the remembered empty folders follow. Pure functions over the tree.
import { categoryPathKey, normalizeCategoryPath } from './categoryPath';
import type { ChatSummary } from './chatStore';
import {
  allChatsOfFolder,
  findFolder,
  isUncategorizedBucket,
  startsWithPath,
  type FolderNode,
} from './folderTree';

/** Every folder except the bucket, depth first, as the move picker lists them. */
export function listFolders(root: FolderNode): FolderNode[] {
  const out: FolderNode[] = [];
  const walk = (node: FolderNode) => {
    for (const child of node.children) {
      if (isUncategorizedBucket(child)) continue;
      out.push(child);
      walk(child);
    }
  };
  walk(root);
  return out;
}

export const FOLDER_MOVE_ERRORS = {
  bucket: 'Cannot move uncategorized bucket',
  intoItself: 'Cannot move a folder into itself or a subfolder',
  topLevel:
    'Top-level folders stay top-level; move among root only (cannot nest under another folder)',
  subfolder:
    'Subfolders stay subfolders; move under another top-level folder only (cannot promote to root)',
  depth: 'Folder move is not allowed at this depth',
  sourceMissing: 'Source folder not found',
} as const;

export const FOLDER_RENAME_ERRORS = {
  bucket: 'Cannot rename uncategorized bucket',
  invalidName: 'Enter a valid folder name (no slashes)',
  sourceMissing: 'Source folder not found',
  taken: 'A folder with that name already exists',
} as const;

/** Null when the folder may move there, else the reason. */
export function validateFolderMove(
  source: readonly string[],
  target: readonly string[],
): string | null {
  const from = normalizeCategoryPath(source);
  const to = normalizeCategoryPath(target);
  if (from.length === 0) return FOLDER_MOVE_ERRORS.bucket;
  if (startsWithPath(to, from)) return FOLDER_MOVE_ERRORS.intoItself;
  if (from.length === 1) return to.length === 0 ? null : FOLDER_MOVE_ERRORS.topLevel;
  if (from.length === 2) return to.length === 1 ? null : FOLDER_MOVE_ERRORS.subfolder;
  return FOLDER_MOVE_ERRORS.depth;
}

export interface ChatPathChange {
  chat: ChatSummary;
  path: string[];
}

/** The new path of every chat whose folder moves; chats that end where they are are left out. */
export function planFolderMove(folder: FolderNode, target: readonly string[]): ChatPathChange[] {
  const to = normalizeCategoryPath(target);
  const last = folder.path[folder.path.length - 1]!;
  const changes: ChatPathChange[] = [];
  for (const chat of allChatsOfFolder(folder)) {
    const below = normalizeCategoryPath(chat.categoryPath).slice(folder.path.length);
    const path = normalizeCategoryPath([...to, last, ...below]);
    if (categoryPathKey(path) !== categoryPathKey(chat.categoryPath)) changes.push({ chat, path });
  }
  return changes;
}

/** Null when the rename may go ahead (including the same name), else the reason. */
export function validateFolderRename(
  root: FolderNode,
  folderPath: readonly string[],
  newName: string,
): string | null {
  const path = normalizeCategoryPath(folderPath);
  if (path.length === 0) return FOLDER_RENAME_ERRORS.bucket;
  const name = normalizeCategoryPath([newName])[0];
  if (!name) return FOLDER_RENAME_ERRORS.invalidName;
  const folder = findFolder(root, path);
  if (!folder) return FOLDER_RENAME_ERRORS.sourceMissing;
  if (name === path[path.length - 1]) return null;
  const parent = path.length === 1 ? root : findFolder(root, path.slice(0, -1));
  const siblingTaken = parent?.children.some(
    (child) => !isUncategorizedBucket(child) && child.segment === name,
  );
  return siblingTaken ? FOLDER_RENAME_ERRORS.taken : null;
}

/** The new path of every chat of a renamed folder, changed or not. */
export function planFolderRename(folder: FolderNode, newName: string): ChatPathChange[] {
  const parent = folder.path.slice(0, -1);
  return allChatsOfFolder(folder).map((chat) => {
    const below = normalizeCategoryPath(chat.categoryPath).slice(folder.path.length);
    return { chat, path: normalizeCategoryPath([...parent, newName, ...below]) };
  });
}

/** Remembered empty folders after a folder at `from` became `to` (only when `to` fits). */
export function remapFolderPrefix(
  folders: readonly string[][],
  from: readonly string[],
  to: readonly string[],
): string[][] {
  if (to.length > 2) return folders.map((f) => [...f]);
  return folders.map((folder) => {
    if (!startsWithPath(folder, from)) return [...folder];
    const next = [...to, ...folder.slice(from.length)];
    return next.length <= 2 ? next : [...folder];
  });
}
