// The sidebar's folder tree and the rules for moving and renaming folders. Pure functions over
// chat summaries: the provider calls the store with what these plans say.
import { categoryPathKey, normalizeCategoryPath } from './categoryPath';
import type { ChatSummary } from './chatStore';

export const UNCATEGORIZED_SEGMENT = '__uncategorized__';

export interface FolderNode {
  segment: string;
  path: string[];
  chats: ChatSummary[];
  children: FolderNode[];
}

export function isUncategorizedBucket(node: FolderNode): boolean {
  return node.segment === UNCATEGORIZED_SEGMENT && node.path.length === 0;
}

// Made on first use: building a collator costs milliseconds the page's start does not need.
let folderCollator: Intl.Collator | null = null;
function compareSegments(a: string, b: string): number {
  folderCollator ??= new Intl.Collator(undefined, { sensitivity: 'base' });
  return folderCollator.compare(a, b);
}

function childFor(parent: FolderNode, segment: string): FolderNode {
  let child = parent.children.find((c) => c.segment === segment && !isUncategorizedBucket(c));
  if (!child) {
    child = { segment, path: [...parent.path, segment], chats: [], children: [] };
    parent.children.push(child);
  }
  return child;
}

function nodeAt(root: FolderNode, path: readonly string[], create: boolean): FolderNode | null {
  let node = root;
  for (const segment of path) {
    const next = create
      ? childFor(node, segment)
      : node.children.find((c) => c.segment === segment && !isUncategorizedBucket(c));
    if (!next) return null;
    node = next;
  }
  return node;
}

function sortNode(node: FolderNode): void {
  node.chats.sort((a, b) => b.updatedAt - a.updatedAt);
  node.children.sort((a, b) => {
    const aBucket = isUncategorizedBucket(a);
    const bBucket = isUncategorizedBucket(b);
    if (aBucket !== bBucket) return aBucket ? 1 : -1;
    return compareSegments(a.segment, b.segment);
  });
  node.children.forEach(sortNode);
}

/** All chats of a folder, depth first: each child's chats before the node's own. */
export function allChatsOfFolder(node: FolderNode): ChatSummary[] {
  const out: ChatSummary[] = [];
  for (const child of node.children) out.push(...allChatsOfFolder(child));
  out.push(...node.chats);
  return out;
}

export function buildFolderTree(
  summaries: readonly ChatSummary[],
  emptyFolders: readonly (readonly string[])[] = [],
): FolderNode {
  const root: FolderNode = { segment: '', path: [], chats: [], children: [] };
  const bucket: FolderNode = { segment: UNCATEGORIZED_SEGMENT, path: [], chats: [], children: [] };
  root.children.push(bucket);
  for (const summary of summaries) {
    const path = normalizeCategoryPath(summary.categoryPath);
    if (path.length === 0) bucket.chats.push(summary);
    else nodeAt(root, path, true)!.chats.push(summary);
  }
  for (const raw of emptyFolders) {
    const path = normalizeCategoryPath(raw);
    if (path.length === 0) continue;
    const existing = nodeAt(root, path, false);
    if (existing && allChatsOfFolder(existing).length > 0) continue;
    nodeAt(root, path, true);
  }
  sortNode(root);
  return root;
}

export function findFolder(root: FolderNode, path: readonly string[]): FolderNode | null {
  const normal = normalizeCategoryPath(path);
  if (normal.length === 0) return null;
  return nodeAt(root, normal, false);
}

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

/** Open-state key of a folder: its segments joined with "/"; the bucket's is its own name. */
export function folderOpenKey(node: FolderNode): string {
  return isUncategorizedBucket(node) ? UNCATEGORIZED_SEGMENT : node.path.join('/');
}

// ---------------------------------------------------------------------------------------------
// Search

export interface ChatSearchHit {
  summary: ChatSummary;
  tier: 0 | 1 | 2;
}

/** Title matches first, then path, then preview; newest first within a tier. */
export function searchChats(summaries: readonly ChatSummary[], query: string): ChatSearchHit[] {
  const needle = query.trim().toLocaleLowerCase();
  if (!needle) return [];
  const hits: ChatSearchHit[] = [];
  for (const summary of summaries) {
    const pathText = (summary.categoryPath ?? [])
      .filter((segment) => segment.trim() !== '')
      .join(' / ')
      .toLocaleLowerCase();
    let tier: ChatSearchHit['tier'] | null = null;
    if (summary.title.toLocaleLowerCase().includes(needle)) tier = 0;
    else if (pathText.includes(needle)) tier = 1;
    else if (summary.preview.toLocaleLowerCase().includes(needle)) tier = 2;
    if (tier !== null) hits.push({ summary, tier });
  }
  return hits.sort((a, b) => a.tier - b.tier || b.summary.updatedAt - a.summary.updatedAt);
}

// ---------------------------------------------------------------------------------------------
// Moves and renames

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

function startsWithPath(path: readonly string[], prefix: readonly string[]): boolean {
  if (prefix.length > path.length) return false;
  return prefix.every((segment, i) => segment === path[i]);
}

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

/** Drops a folder and everything below it from the remembered empty folders. */
export function forgetFolder(folders: readonly string[][], path: readonly string[]): string[][] {
  return folders.filter((folder) => !startsWithPath(folder, path)).map((f) => [...f]);
}

/** Adds a path once (by key); normalised, empty paths dropped. */
export function rememberFolder(folders: readonly string[][], path: readonly string[]): string[][] {
  const normal = normalizeCategoryPath(path);
  const out = folders.map((f) => [...f]);
  if (normal.length === 0) return out;
  if (out.some((f) => categoryPathKey(f) === categoryPathKey(normal))) return out;
  out.push(normal);
  return out;
}

/** Remembered folders that still hold no chat in them or below them. */
export function dropFilledFolders(
  folders: readonly string[][],
  summaries: readonly ChatSummary[],
): string[][] {
  return folders.filter(
    (folder) =>
      !summaries.some((s) => startsWithPath(normalizeCategoryPath(s.categoryPath), folder)),
  );
}
