// Moving and renaming a folder: every chat in it (and below it) is given its new path, the
// remembered empty folders follow, and so do the folders' shared contexts. Loaded the first time
// a folder is moved or renamed.
import type { SharedContext } from '@/sharedContext/sharedContext';
import { normalizeCategoryPath } from './categoryPath';
import type { FolderChangeResult, FolderRenameResult } from './ChatStorageContext';
import type { ChatStore, ChatSummary } from './chatStore';
import {
  FOLDER_MOVE_ERRORS,
  planFolderMove,
  planFolderRename,
  remapFolderPrefix,
  validateFolderMove,
  validateFolderRename,
  type ChatPathChange,
} from './folderMoves';
import { buildFolderTree, findFolder } from './folderTree';

export interface FolderChangeContext {
  /** The page's store when the change is made. */
  store: () => ChatStore;
  /** Lists the chats again and shows the list. */
  listNow: () => Promise<ChatSummary[]>;
  emptyFolders: string[][];
  updateEmptyFolders: (change: (folders: string[][]) => string[][]) => void;
  markPlacedByHand: (chatId: string) => void;
}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

/**
 * A moved or renamed folder keeps its shared context (and its subfolders theirs); a pack that
 * could not follow is reported with the folder's other failures. The packs' store loads here,
 * not with the sidebar.
 */
async function keepSharedContext(
  remap: (context: SharedContext) => Promise<number>,
  errors: string[],
): Promise<void> {
  try {
    const { turnContextSources } = await import('@/chat/turnContextSources');
    await remap(turnContextSources().sharedContext);
  } catch (error) {
    errors.push(errorText(error));
  }
}

/** Writes each planned path as placed by hand; counts what was written, collects failures. */
async function applyPaths(
  context: FolderChangeContext,
  changes: ChatPathChange[],
  errors: string[],
): Promise<number> {
  let applied = 0;
  for (const { chat, path } of changes) {
    try {
      await context.store().setChatCategoryPath(chat.id, path, { manual: true });
      context.markPlacedByHand(chat.id);
      applied += 1;
    } catch (error) {
      errors.push(`${chat.title || chat.id}: ${errorText(error)}`);
    }
  }
  return applied;
}

export async function moveFolder(
  context: FolderChangeContext,
  source: string[],
  target: string[],
): Promise<FolderChangeResult> {
  const list = await context.listNow();
  const refusal = validateFolderMove(source, target);
  if (refusal) return { moved: 0, errors: [refusal] };
  const from = normalizeCategoryPath(source);
  const to = normalizeCategoryPath(target);
  const folder = findFolder(buildFolderTree(list, context.emptyFolders), from);
  if (!folder) return { moved: 0, errors: [FOLDER_MOVE_ERRORS.sourceMissing] };
  const errors: string[] = [];
  const moved = await applyPaths(context, planFolderMove(folder, to), errors);
  context.updateEmptyFolders((folders) =>
    remapFolderPrefix(folders, from, [...to, from[from.length - 1]!]),
  );
  await keepSharedContext((shared) => shared.remapAfterMove(from, to), errors);
  await context.listNow();
  const hadChats = folder.chats.length > 0 || folder.children.some((c) => c.chats.length > 0);
  return { moved: hadChats ? moved : 1, errors };
}

export async function renameFolder(
  context: FolderChangeContext,
  path: string[],
  newName: string,
): Promise<FolderRenameResult> {
  const list = await context.listNow();
  const tree = buildFolderTree(list, context.emptyFolders);
  const refusal = validateFolderRename(tree, path, newName);
  if (refusal) return { renamed: 0, errors: [refusal] };
  const from = normalizeCategoryPath(path);
  const folder = findFolder(tree, from)!;
  const errors: string[] = [];
  const renamed = await applyPaths(context, planFolderRename(folder, newName), errors);
  const to = normalizeCategoryPath([...from.slice(0, -1), newName]);
  context.updateEmptyFolders((folders) => remapFolderPrefix(folders, from, to));
  await keepSharedContext((shared) => shared.remapAfterRename(from, newName), errors);
  await context.listNow();
  return { renamed: renamed > 0 || errors.length > 0 ? renamed : 1, errors };
}
