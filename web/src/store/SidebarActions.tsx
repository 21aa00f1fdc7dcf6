// What the sidebar does beyond drawing its rows, loaded a moment after them: the folder and chat
// menus and what they start (new chat or subfolder, rename, move, delete, schedule, shared
// context), moves by picker or by drag, and a held touch that opens a row's menu.
import { useCallback, useEffect, useState } from 'react';
import { useConfirmDialog } from '@/kit/useConfirmDialog';
import { usePromptDialog } from '@/kit/usePromptDialog';
import { useLocale } from '@/locales/LocaleContext';
import { SharedContextDialog } from '@/sharedContext/sharedContextDialogOnFirstUse';
import { isNativeMobile } from '@/shell/platform';
import type { SidebarNotice } from './AutoOrganizePanel';
import { categoryPathKey, formatCategoryPath, normalizeCategoryPath } from './categoryPath';
import { useChatActions } from '@/chat/state/ChatStateContext';
import { useChatStorage } from './ChatStorageContext';
import type { ChatSummary } from './chatStore';
import { validateFolderMove } from './folderMoves';
import {
  allChatsOfFolder,
  buildFolderTree,
  findFolder,
  isUncategorizedBucket,
  UNCATEGORIZED_SEGMENT,
  type FolderNode,
} from './folderTree';
import type { MoveSubject } from './MovePickerDialog';
import { MovePickerDialog } from './movePickerOnFirstUse';
import { shownChatTitle } from './shownChatTitle';
import type { PressedRow, PressRelay, SidebarMenu } from './sidebarInteractions';
import { ChatMenuItems, ContextMenu, FolderMenuItems } from './SidebarMenus';
import { useSidebarGestures, type DragItem } from './usePointerGestures';

export interface SidebarActionsProps {
  tree: FolderNode;
  relay: PressRelay;
  menu: SidebarMenu | null;
  onMenu: (menu: SidebarMenu | null) => void;
  onNotice: (notice: SidebarNotice) => void;
  /** Told the drop key of the folder a drag would land in now, or null. */
  onDropKey: (key: string | null) => void;
  /** The sidebar's new chat, with its notice when the chat could not be saved. */
  newChat: () => Promise<void>;
  /** Opens or closes folders and keeps their states. */
  storeOpen: (changes: Record<string, boolean>) => void;
  onOpenScheduleForChat: (chatId: string) => void;
}

function dropKeyOf(path: readonly string[]): string {
  return path.length === 0 ? UNCATEGORIZED_SEGMENT : categoryPathKey(path);
}

function pathOfDropKey(key: string): string[] {
  return key === UNCATEGORIZED_SEGMENT ? [] : key.split('\u0001');
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function SidebarActions({
  tree,
  relay,
  menu,
  onMenu,
  onNotice,
  onDropKey,
  newChat,
  storeOpen,
  onOpenScheduleForChat,
}: SidebarActionsProps) {
  const { t } = useLocale();
  const storage = useChatStorage();
  const chat = useChatActions();
  const { summaries, emptyFolders } = storage;
  const { confirm, dialog: confirmDialog } = useConfirmDialog();
  const { prompt, dialog: promptDialog } = usePromptDialog();
  const [sharedContextFolder, setSharedContextFolder] = useState<FolderNode | null>(null);
  const [moving, setMoving] = useState<MoveSubject | null>(null);

  const moveFolder = useCallback(
    async (source: string[], target: string[]) => {
      const refusal = validateFolderMove(source, target);
      if (refusal) {
        onNotice({ title: t('folder.moveFailedTitle'), body: refusal });
        return;
      }
      const { moved, errors } = await storage.moveFolderToFolder(source, target);
      if (errors.length > 0) {
        const more =
          errors.length > 4 ? t('alert.autoOrganizeMoreSuffix', { count: errors.length - 4 }) : '';
        onNotice({
          title: t('folder.moveFailedTitle'),
          body: `${errors.slice(0, 4).join('; ')}${more}`,
        });
      } else if (moved > 0) {
        onNotice({
          title: t('folder.moveFolderDoneTitle'),
          body: t('folder.moveFolderDoneBody', { count: moved }),
        });
      }
    },
    [onNotice, storage, t],
  );

  const moveChat = useCallback(
    async (chatId: string, target: string[], folderKey?: string) => {
      try {
        await storage.moveChatToFolder(chatId, target.length ? target : null, folderKey);
        onNotice({ title: t('folder.moveChatDoneTitle'), body: t('folder.moveChatDoneBody') });
      } catch (error) {
        onNotice({ title: t('folder.moveFailedTitle'), body: errorText(error) });
      }
    },
    [onNotice, storage, t],
  );

  const canDrop = useCallback((item: DragItem, key: string) => {
    if (item.kind === 'chat') return dropKeyOf(item.path) !== key;
    return validateFolderMove(item.path, pathOfDropKey(key)) === null;
  }, []);

  const dragEnabled = !isNativeMobile();
  const drag = useSidebarGestures(relay, {
    dragItemOf: (row: PressedRow): DragItem | null => {
      if (!dragEnabled) return null;
      if (row.kind === 'folder')
        return isUncategorizedBucket(row.node) ? null : { kind: 'folder', path: row.node.path };
      const summary = summaries?.find((s) => s.id === row.chat.id);
      return {
        kind: 'chat',
        chatId: row.chat.id,
        path: normalizeCategoryPath(summary?.categoryPath),
        folderKey: row.chat.folderKey,
      };
    },
    onLongPress: (row, x, y) =>
      onMenu(
        row.kind === 'chat'
          ? { kind: 'chat', chat: row.chat, x, y, sheet: true }
          : { kind: 'folder', node: row.node, x, y, sheet: true },
      ),
    canDrop,
    onDrop: (item, key) => {
      const target = pathOfDropKey(key);
      if (item.kind === 'chat') void moveChat(item.chatId, target, item.folderKey);
      else void moveFolder(item.path, target);
    },
  });

  const dropKey = drag && canDrop(drag.item, drag.overKey ?? '') ? drag.overKey : null;
  useEffect(() => onDropKey(dropKey), [dropKey, onDropKey]);

  // A folder's chats in the whole list: the list shown may still hold only the newest chats.
  const wholeChatsOf = async (node: FolderNode) => {
    if (storage.summariesComplete) return allChatsOfFolder(node);
    const whole = buildFolderTree(await storage.wholeSummaries(), emptyFolders);
    const found = isUncategorizedBucket(node)
      ? whole.children.find(isUncategorizedBucket)
      : findFolder(whole, node.path);
    return found ? allChatsOfFolder(found) : [];
  };

  const folderMenuActions = async (action: string, node: FolderNode) => {
    onMenu(null);
    const path = node.path;
    if (action === 'newChat') {
      chat.startNewChatInFolder(path);
      await newChat();
    } else if (action === 'newSubfolder') {
      const name = await prompt({
        title: t('folder.newSubfolderTitle'),
        message: t('folder.newSubfolderHint', { parent: formatCategoryPath(path) }),
        confirmLabel: t('folder.newSubfolderCreate'),
        cancelLabel: t('common.cancel'),
        inputType: 'text',
      });
      if (name === null) return;
      const full = normalizeCategoryPath([...path, name]);
      if (full.length !== 2) {
        onNotice({ title: t('folder.newSubfolderTitle'), body: t('folder.newSubfolderInvalid') });
        return;
      }
      storage.rememberEmptyFolder(full);
      storeOpen({ [path.join('/')]: true, [full.join('/')]: true });
    } else if (action === 'sharedContext') {
      setSharedContextFolder(node);
    } else if (action === 'schedule') {
      try {
        const hub = await storage.ensureScheduleHubChat(path, t('schedule.hubChatTitle'));
        if (hub) onOpenScheduleForChat(hub);
      } catch (error) {
        console.error('ensureScheduleHubChat', error);
        onNotice({ title: t('schedule.hubCreateFailedTitle'), body: errorText(error) });
      }
    } else if (action === 'rename') {
      const name = await prompt({
        title: t('folder.renameTitle'),
        message: t('folder.renameHint'),
        confirmLabel: t('folder.renameSave'),
        cancelLabel: t('common.cancel'),
        inputType: 'text',
        initialValue: path[path.length - 1] ?? '',
      });
      if (name === null) return;
      if (normalizeCategoryPath([name]).length === 0) {
        onNotice({ title: t('folder.renameTitle'), body: t('folder.renameInvalid') });
        return;
      }
      const { renamed, errors } = await storage.renameFolder(path, name.slice(0, 48));
      onNotice(
        errors.length > 0
          ? { title: t('folder.renameFailedTitle'), body: errors.join('\n') }
          : {
              title: t('folder.renameDoneTitle'),
              body: t('folder.renameDoneBody', { count: renamed }),
            },
      );
    } else if (action === 'move') {
      setMoving({ kind: 'folder', path });
    } else if (action === 'delete') {
      const chats = await wholeChatsOf(node);
      const label = isUncategorizedBucket(node)
        ? t('folder.uncategorized')
        : formatCategoryPath(path);
      const ok = await confirm({
        title: t('folder.deleteFolderTitle'),
        message: t('folder.deleteFolderBody', { count: chats.length, path: label }),
        confirmLabel: t('folder.deleteFolderConfirm', { count: chats.length }),
        cancelLabel: t('common.cancel'),
        danger: true,
      });
      if (!ok) return;
      const { deleted, failed, lastError } = await storage.removeChats(chats);
      if (failed > 0) {
        onNotice({
          title: t('alert.couldNotDeleteChatTitle'),
          body:
            deleted === 0
              ? (lastError ?? '')
              : t('folder.deletePartialFailure', { failed, total: chats.length }),
        });
      } else if (deleted > 0 && !isUncategorizedBucket(node)) {
        storage.forgetFolderAndBelow(path);
      }
    }
  };

  const chatMenuActions = async (action: string, chat: ChatSummary) => {
    onMenu(null);
    if (action === 'schedule') onOpenScheduleForChat(chat.id);
    else if (action === 'move')
      setMoving({ kind: 'chat', chatId: chat.id, folderKey: chat.folderKey });
    else if (action === 'rename') {
      const title = await prompt({
        title: t('chat.renameTitle'),
        message: shownChatTitle(chat.title, t),
        confirmLabel: t('chat.rename'),
        cancelLabel: t('common.cancel'),
        inputType: 'text',
        initialValue: shownChatTitle(chat.title, t),
      });
      if (title === null) return;
      try {
        await storage.chatStorage.touchChatMeta(chat.id, title.trim(), chat.folderKey);
        await storage.refreshSessions();
      } catch (error) {
        onNotice({ title: t('alert.couldNotRenameTitle'), body: errorText(error) });
      }
    } else if (action === 'delete') {
      const ok = await confirm({
        title: t('chat.deleteTitle'),
        message: chat.title,
        confirmLabel: t('chat.deleteConfirm'),
        cancelLabel: t('common.cancel'),
        danger: true,
      });
      if (!ok) return;
      const { failed, lastError } = await storage.removeChats([chat]);
      if (failed > 0)
        onNotice({ title: t('alert.couldNotDeleteChatTitle'), body: lastError ?? '' });
    }
  };

  const closeMenu = useCallback(() => onMenu(null), [onMenu]);

  return (
    <>
      {drag && (
        <div
          data-testid="drag-preview"
          className="pointer-events-none fixed z-600 rounded bg-primary px-2 py-1 text-xs text-primary-foreground"
          style={{ left: drag.x + 12, top: drag.y + 12 }}
        >
          {t(drag.item.kind === 'chat' ? 'folder.dragPreviewChat' : 'folder.dragPreviewFolder')}
        </div>
      )}
      {menu && (
        <ContextMenu menu={menu} onClose={closeMenu}>
          {menu.kind === 'folder' ? (
            <FolderMenuItems
              node={menu.node}
              countsKnown={storage.summariesComplete}
              onAction={(action) => void folderMenuActions(action, menu.node)}
            />
          ) : (
            <ChatMenuItems onAction={(action) => void chatMenuActions(action, menu.chat)} />
          )}
        </ContextMenu>
      )}
      {moving && (
        <MovePickerDialog
          subject={moving}
          tree={tree}
          onCancel={() => setMoving(null)}
          onPick={(picked) => {
            const subject = moving;
            setMoving(null);
            if (subject.kind === 'chat') void moveChat(subject.chatId, picked, subject.folderKey);
            else void moveFolder(subject.path, picked);
          }}
        />
      )}
      {confirmDialog}
      {promptDialog}
      <SharedContextDialog
        path={sharedContextFolder?.path ?? null}
        hasSubfolders={!!sharedContextFolder && sharedContextFolder.children.length > 0}
        onClose={() => setSharedContextFolder(null)}
      />
    </>
  );
}
