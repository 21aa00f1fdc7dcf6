// The sidebar's folder tree as it is drawn. Pure functions over chat summaries. The search is in
// chatSearch.ts; moving and renaming folders are in folderMoves.ts, loaded when one is made.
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

/** Open-state key of a folder: its segments joined with "/"; the bucket's is its own name. */
export function folderOpenKey(node: FolderNode): string {
  return isUncategorizedBucket(node) ? UNCATEGORIZED_SEGMENT : node.path.join('/');
}

/** Whether `path` begins with every segment of `prefix`. */
export function startsWithPath(path: readonly string[], prefix: readonly string[]): boolean {
  if (prefix.length > path.length) return false;
  return prefix.every((segment, i) => segment === path[i]);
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
