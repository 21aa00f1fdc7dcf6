// The sidebar: new chat, search, the folder tree with its chats, folder and chat menus, moves by
// menu, picker or drag, and the account block. Long lists are rendered a page at a time.
import { ChevronDown, ChevronRight, Folder, MessageSquare, Plus, Search, X } from 'lucide-react';
import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent,
  type ReactNode,
} from 'react';
import { AccountFooter } from '@/auth/AccountFooter';
import type { SettingsFocus } from '@/chat/ChatContext';
import { Button } from '@/kit/Button';
import { Input } from '@/kit/Input';
import { useConfirmDialog } from '@/kit/useConfirmDialog';
import { usePromptDialog } from '@/kit/usePromptDialog';
import { useLocale } from '@/locales/LocaleContext';
import { isNativeMobile } from '@/shell/platform';
import { categoryPathKey, formatCategoryPath, normalizeCategoryPath } from './categoryPath';
import { SharedContextDialog } from '@/sharedContext/sharedContextDialogOnFirstUse';
import { SidebarSkillsEntry } from '@/skills/ChatSkills';
import { useChatStorage } from './ChatStorageContext';
import type { ChatSummary } from './chatStore';
import {
  allChatsOfFolder,
  buildFolderTree,
  findFolder,
  folderOpenKey,
  isUncategorizedBucket,
  searchChats,
  UNCATEGORIZED_SEGMENT,
  validateFolderMove,
  type FolderNode,
} from './folderTree';
import { AutoOrganizePanel } from './AutoOrganizePanel';
import { FoldersIntroCard } from './FoldersIntroCard';
import type { MoveSubject } from './MovePickerDialog';
import { MovePickerDialog } from './movePickerOnFirstUse';
import { chatPreviewText } from './chatPreview';
import { useChatState } from '@/chat/state/ChatStateContext';
import { readFolderOpenStates, writeFolderOpenStates } from './sidebarStorage';
import { useIncrementalCount } from './useIncrementalCount';
import { useFolderDrag, useLongPress, type DragItem } from './usePointerGestures';

export interface FolderSidebarProps {
  widthPx?: number;
  onOpenSettings: (focus?: SettingsFocus) => void;
  onOpenScheduleForChat: (chatId: string) => void;
  onOpenSkills?: () => void;
  embeddedScroll?: boolean;
  onDismiss?: () => void;
  onNewChat?: () => void;
}

const SEARCH_DEBOUNCE_MS = 150;

type Menu =
  | { kind: 'folder'; node: FolderNode; x: number; y: number; sheet: boolean }
  | { kind: 'chat'; chat: ChatSummary; x: number; y: number; sheet: boolean };

interface Notice {
  title: string;
  body: string;
}

function dropKeyOf(path: readonly string[]): string {
  return path.length === 0 ? UNCATEGORIZED_SEGMENT : categoryPathKey(path);
}

function pathOfDropKey(key: string): string[] {
  return key === UNCATEGORIZED_SEGMENT ? [] : key.split('\u0001');
}

function useDebounced<T>(value: T, ms: number): T {
  const [debounced, setDebounced] = useState(value);
  useEffect(() => {
    const timer = window.setTimeout(() => setDebounced(value), ms);
    return () => window.clearTimeout(timer);
  }, [value, ms]);
  return debounced;
}

export function FolderSidebar({
  widthPx,
  onOpenSettings,
  onOpenScheduleForChat,
  embeddedScroll,
  onDismiss,
  onNewChat,
}: FolderSidebarProps) {
  const { t } = useLocale();
  const storage = useChatStorage();
  const { summaries, emptyFolders } = storage;
  const { confirm, dialog: confirmDialog } = useConfirmDialog();
  const { prompt, dialog: promptDialog } = usePromptDialog();
  const [query, setQuery] = useState('');
  const searchText = useDebounced(query, SEARCH_DEBOUNCE_MS);
  const [openStates, setOpenStates] = useState<Record<string, boolean>>(() =>
    readFolderOpenStates(),
  );
  const [menu, setMenu] = useState<Menu | null>(null);
  const [sharedContextFolder, setSharedContextFolder] = useState<FolderNode | null>(null);
  const [moving, setMoving] = useState<MoveSubject | null>(null);
  const [notice, setNotice] = useState<Notice | null>(null);

  const tree = useMemo(
    () => buildFolderTree(summaries ?? [], emptyFolders),
    [summaries, emptyFolders],
  );
  const hits = useMemo(
    () => (searchText.trim() ? searchChats(summaries ?? [], searchText) : null),
    [summaries, searchText],
  );
  const listEmpty = (summaries?.length ?? 0) === 0;

  const isOpen = (node: FolderNode) => {
    const stored = openStates[folderOpenKey(node)];
    if (stored !== undefined) return stored;
    return node.path.length > 1 || isUncategorizedBucket(node);
  };
  const storeOpen = (changes: Record<string, boolean>) => {
    setOpenStates((current) => {
      const next = { ...current, ...changes };
      writeFolderOpenStates(next);
      return next;
    });
  };
  const setAllOpen = (open: boolean) => {
    const changes: Record<string, boolean> = {};
    const walk = (node: FolderNode) => {
      for (const child of node.children) {
        if (isUncategorizedBucket(child)) {
          const hasSubfolders = tree.children.length > 1;
          if (child.chats.length === 0 || !hasSubfolders) continue;
        }
        changes[folderOpenKey(child)] = open;
        walk(child);
      }
    };
    walk(tree);
    storeOpen(changes);
  };

  const currentPathOf = useCallback(
    (chatId: string) =>
      normalizeCategoryPath(summaries?.find((s) => s.id === chatId)?.categoryPath),
    [summaries],
  );

  // The open chat stays in sight when it moves to another folder (a reply may file it
  // automatically into a folder that is closed): the folders that now hold it are opened.
  const activeChatId = storage.activeChatId;
  const activePath = activeChatId && summaries ? currentPathOf(activeChatId) : null;
  const activePathKey = activePath ? categoryPathKey(activePath) : null;
  const lastActivePlace = useRef<{ chatId: string; pathKey: string } | null>(null);
  useEffect(() => {
    if (!activeChatId || activePathKey === null || !activePath) {
      lastActivePlace.current = null;
      return;
    }
    const previous = lastActivePlace.current;
    lastActivePlace.current = { chatId: activeChatId, pathKey: activePathKey };
    const moved = previous?.chatId === activeChatId && previous.pathKey !== activePathKey;
    if (!moved || activePath.length === 0) return;
    const changes: Record<string, boolean> = {};
    for (let depth = 1; depth <= activePath.length; depth += 1) {
      changes[activePath.slice(0, depth).join('/')] = true;
    }
    setOpenStates((current) => {
      if (Object.keys(changes).every((key) => current[key] === true)) return current;
      const next = { ...current, ...changes };
      writeFolderOpenStates(next);
      return next;
    });
    // activePath follows activePathKey.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [activeChatId, activePathKey]);

  const moveFolder = useCallback(
    async (source: string[], target: string[]) => {
      const refusal = validateFolderMove(source, target);
      if (refusal) {
        setNotice({ title: t('folder.moveFailedTitle'), body: refusal });
        return;
      }
      const { moved, errors } = await storage.moveFolderToFolder(source, target);
      if (errors.length > 0) {
        const more =
          errors.length > 4 ? t('alert.autoOrganizeMoreSuffix', { count: errors.length - 4 }) : '';
        setNotice({
          title: t('folder.moveFailedTitle'),
          body: `${errors.slice(0, 4).join('; ')}${more}`,
        });
      } else if (moved > 0) {
        setNotice({
          title: t('folder.moveFolderDoneTitle'),
          body: t('folder.moveFolderDoneBody', { count: moved }),
        });
      }
    },
    [storage, t],
  );

  const moveChat = useCallback(
    async (chatId: string, target: string[]) => {
      try {
        await storage.moveChatToFolder(chatId, target.length ? target : null);
        setNotice({ title: t('folder.moveChatDoneTitle'), body: t('folder.moveChatDoneBody') });
      } catch (error) {
        setNotice({
          title: t('folder.moveFailedTitle'),
          body: error instanceof Error ? error.message : String(error),
        });
      }
    },
    [storage, t],
  );

  const canDrop = useCallback((item: DragItem, key: string) => {
    const target = pathOfDropKey(key);
    if (item.kind === 'chat') return dropKeyOf(item.path) !== key;
    return validateFolderMove(item.path, target) === null;
  }, []);
  const onDrop = useCallback(
    (item: DragItem, key: string) => {
      const target = pathOfDropKey(key);
      if (item.kind === 'chat') void moveChat(item.chatId, target);
      else void moveFolder(item.path, target);
    },
    [moveChat, moveFolder],
  );
  const dragEnabled = !isNativeMobile();
  const { drag, pressProps, consumeDragClick } = useFolderDrag(onDrop, canDrop);

  const openChat = (chat: ChatSummary) => {
    if (consumeDragClick()) return;
    storage.selectChat(chat.id);
    onDismiss?.();
  };

  const newChat = async () => {
    try {
      await storage.createChatNow();
      onNewChat?.();
    } catch (error) {
      setNotice({
        title: t('alert.newChatNotSavedTitle'),
        body: t('alert.newChatNotSavedBody', {
          detail: error instanceof Error ? error.message : String(error),
        }),
      });
    }
  };

  const target = storage.newChatTargetCategoryPath;
  const newChatTooltip =
    target === null
      ? t('chat.newChatFresh')
      : target.length === 0
        ? t('chat.newChatUncategorized')
        : t('chat.newChatTarget', { path: formatCategoryPath(target) });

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
    setMenu(null);
    const path = node.path;
    if (action === 'newChat') {
      storage.startNewChatInFolder(path);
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
        setNotice({ title: t('folder.newSubfolderTitle'), body: t('folder.newSubfolderInvalid') });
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
        setNotice({
          title: t('schedule.hubCreateFailedTitle'),
          body: error instanceof Error ? error.message : String(error),
        });
      }
    } else if (action === 'rename') {
      const name = await prompt({
        title: t('folder.renameTitle'),
        message: t('folder.renameHint'),
        confirmLabel: t('folder.renameSave'),
        cancelLabel: t('common.cancel'),
        inputType: 'text',
      });
      if (name === null) return;
      if (normalizeCategoryPath([name]).length === 0) {
        setNotice({ title: t('folder.renameTitle'), body: t('folder.renameInvalid') });
        return;
      }
      const { renamed, errors } = await storage.renameFolder(path, name.slice(0, 48));
      setNotice(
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
      const { deleted, failed, lastError } = await storage.removeChats(chats.map((c) => c.id));
      if (failed > 0) {
        setNotice({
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
    setMenu(null);
    if (action === 'schedule') onOpenScheduleForChat(chat.id);
    else if (action === 'move') setMoving({ kind: 'chat', chatId: chat.id });
    else if (action === 'rename') {
      const title = await prompt({
        title: t('chat.renameTitle'),
        message: chat.title,
        confirmLabel: t('chat.rename'),
        cancelLabel: t('common.cancel'),
        inputType: 'text',
      });
      if (title === null) return;
      try {
        await storage.chatStorage.touchChatMeta(chat.id, title.trim());
        await storage.refreshSessions();
      } catch (error) {
        setNotice({
          title: t('alert.couldNotRenameTitle'),
          body: error instanceof Error ? error.message : String(error),
        });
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
      const { failed, lastError } = await storage.removeChats([chat.id]);
      if (failed > 0)
        setNotice({ title: t('alert.couldNotDeleteChatTitle'), body: lastError ?? '' });
    }
  };

  const openMenu = (next: Menu) => setMenu(next);

  return (
    <nav
      data-testid={embeddedScroll ? 'folder-sidebar-embedded' : 'folder-sidebar'}
      className={
        embeddedScroll
          ? 'flex min-h-0 flex-1 flex-col gap-2 overflow-hidden bg-sidebar p-3 text-sidebar-foreground'
          : 'flex h-full shrink-0 flex-col gap-2 overflow-hidden bg-sidebar p-3 text-sidebar-foreground'
      }
      style={widthPx ? { width: widthPx } : undefined}
    >
      <div className="flex items-center gap-2">
        <Button
          data-testid="new-chat"
          className="flex-1 justify-start gap-2"
          variant="outline"
          title={newChatTooltip}
          aria-label={newChatTooltip}
          onClick={() => void newChat()}
        >
          <Plus aria-hidden="true" className="size-4" />
          <span className="truncate">{newChatTooltip}</span>
        </Button>
      </div>
      <div className="relative flex items-center">
        <Search aria-hidden="true" className="absolute left-2 size-4 text-muted-foreground" />
        <Input
          data-testid="sidebar-search"
          className="pl-8 pr-8"
          placeholder={t('folder.searchPlaceholder')}
          aria-label={t('folder.searchPlaceholder')}
          value={query}
          onChange={(event) => setQuery(event.target.value)}
        />
        {query && (
          <button
            type="button"
            className="absolute right-2"
            aria-label={t('folder.searchClearAria')}
            onClick={() => setQuery('')}
          >
            <X aria-hidden="true" className="size-4" />
          </button>
        )}
      </div>
      <div className="flex items-center justify-between text-xs text-muted-foreground">
        <span>{t('folder.conversations')}</span>
        <span className="flex gap-1">
          <AutoOrganizePanel onNotice={setNotice} onOpenSettings={onOpenSettings} />
          <span aria-hidden="true">·</span>
          <button
            type="button"
            aria-label={t('folder.expandAllAria')}
            disabled={listEmpty || hits !== null}
            onClick={() => setAllOpen(true)}
            className="disabled:opacity-40"
          >
            {t('folder.expandAll')}
          </button>
          <span aria-hidden="true">·</span>
          <button
            type="button"
            aria-label={t('folder.collapseAllAria')}
            disabled={listEmpty || hits !== null}
            onClick={() => setAllOpen(false)}
            className="disabled:opacity-40"
          >
            {t('folder.collapseAll')}
          </button>
        </span>
      </div>
      <FoldersIntroCard />
      {notice && (
        <div
          role="status"
          data-testid="sidebar-notice"
          className="rounded-md border bg-background p-2 text-sm"
        >
          <div className="flex items-start justify-between gap-2">
            <strong>{notice.title}</strong>
            <button type="button" aria-label={t('common.close')} onClick={() => setNotice(null)}>
              <X aria-hidden="true" className="size-4" />
            </button>
          </div>
          <p className="whitespace-pre-line text-muted-foreground">{notice.body}</p>
        </div>
      )}
      <div className="min-h-0 flex-1 overflow-y-auto" data-testid="sidebar-list">
        {summaries === null ? (
          <p data-testid="sidebar-loading" className="p-2 text-sm text-muted-foreground">
            {t('storage.preparing')}
          </p>
        ) : hits !== null ? (
          hits.length === 0 && storage.summariesComplete ? (
            <p data-testid="sidebar-no-matches" className="p-2 text-sm text-muted-foreground">
              {t('folder.searchNoMatches')}
            </p>
          ) : (
            <>
              <ChatList
                chats={hits.map((h) => h.summary)}
                testId="search-results"
                render={(chat) => (
                  <ChatRow
                    key={chat.id}
                    chat={chat}
                    showPath
                    active={chat.id === storage.activeChatId}
                    onOpen={() => openChat(chat)}
                    onMenu={(x, y, sheet) => openMenu({ kind: 'chat', chat, x, y, sheet })}
                    dragProps={
                      dragEnabled
                        ? pressProps({
                            kind: 'chat',
                            chatId: chat.id,
                            path: currentPathOf(chat.id),
                          })
                        : {}
                    }
                  />
                )}
              />
              {!storage.summariesComplete && (
                <p
                  data-testid="sidebar-search-reading"
                  className="p-2 text-sm text-muted-foreground"
                >
                  {t('folder.searchReadingOlder')}
                </p>
              )}
            </>
          )
        ) : (
          <FolderChildren
            node={tree}
            depth={0}
            tree={tree}
            countsKnown={storage.summariesComplete}
            isOpen={isOpen}
            onToggle={(node) => {
              if (consumeDragClick()) return;
              storeOpen({ [folderOpenKey(node)]: !isOpen(node) });
            }}
            onTarget={(node) => storage.toggleNewChatTargetCategoryPath(node.path)}
            target={target}
            activeChatId={storage.activeChatId}
            dragOverKey={drag && canDrop(drag.item, drag.overKey ?? '') ? drag.overKey : null}
            dragging={drag !== null}
            openChat={openChat}
            openMenu={openMenu}
            pressProps={dragEnabled ? pressProps : () => ({})}
            currentPathOf={currentPathOf}
          />
        )}
      </div>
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
        <ContextMenu menu={menu} onClose={() => setMenu(null)}>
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
            if (subject.kind === 'chat') void moveChat(subject.chatId, picked);
            else void moveFolder(subject.path, picked);
          }}
        />
      )}
      {confirmDialog}
      {promptDialog}
      <SidebarSkillsEntry />
      <SharedContextDialog
        path={sharedContextFolder?.path ?? null}
        hasSubfolders={!!sharedContextFolder && sharedContextFolder.children.length > 0}
        onClose={() => setSharedContextFolder(null)}
      />
      <AccountFooter onOpenSettings={() => onOpenSettings()} />
    </nav>
  );
}

function ChatList({
  chats,
  render,
  testId,
}: {
  chats: ChatSummary[];
  render: (chat: ChatSummary) => ReactNode;
  testId?: string;
}) {
  const { count, hasMore, sentinel, showMore } = useIncrementalCount(chats.length);
  return (
    <ul data-testid={testId} className="flex flex-col">
      {chats.slice(0, count).map(render)}
      {hasMore && (
        <li ref={sentinel}>
          <button
            type="button"
            className="w-full p-1 text-xs text-muted-foreground"
            onClick={showMore}
          >
            …
          </button>
        </li>
      )}
    </ul>
  );
}

function ChatRow({
  chat,
  active,
  showPath,
  onOpen,
  onMenu,
  dragProps,
}: {
  chat: ChatSummary;
  active: boolean;
  showPath?: boolean;
  onOpen: () => void;
  onMenu: (x: number, y: number, sheet: boolean) => void;
  dragProps: { onPointerDown?: (event: React.PointerEvent) => void };
}) {
  const { t } = useLocale();
  const longPress = useLongPress((x, y) => onMenu(x, y, true));
  // Its reply is being written: the newest message is still blank, not missing.
  const generating = useChatState((state) => state.isSending && state.streamingChatId === chat.id);
  return (
    <li>
      <button
        type="button"
        data-testid="chat-row"
        data-chat-id={chat.id}
        data-chat-title={chat.title}
        aria-current={active ? 'true' : undefined}
        title={t('folder.dragChatHint')}
        className={`flex w-full select-none flex-col items-start rounded-md px-2 py-1 text-left text-sm hover:bg-accent ${active ? 'bg-accent' : ''}`}
        onClick={onOpen}
        onContextMenu={(event: MouseEvent) => {
          event.preventDefault();
          onMenu(event.clientX, event.clientY, false);
        }}
        onPointerDown={(event) => {
          dragProps.onPointerDown?.(event);
          longPress.onPointerDown(event);
        }}
        onPointerMove={longPress.onPointerMove}
        onPointerUp={longPress.onPointerUp}
        onPointerCancel={longPress.onPointerCancel}
      >
        <span className="flex w-full items-center gap-1.5">
          <MessageSquare aria-hidden="true" className="size-3.5 shrink-0" />
          <span data-testid="chat-row-title" className="truncate">
            {chat.title}
          </span>
        </span>
        {showPath && chat.categoryPath && (
          <span className="truncate text-xs text-muted-foreground">
            {formatCategoryPath(chat.categoryPath)}
          </span>
        )}
        <span
          data-testid="chat-row-preview"
          className="w-full truncate text-xs text-muted-foreground"
        >
          {generating
            ? t('sidebar.generating')
            : chat.preview === ''
              ? t('sidebar.noMessagesYet')
              : chatPreviewText(chat.preview)}
        </span>
      </button>
    </li>
  );
}

interface FolderChildrenProps {
  node: FolderNode;
  depth: number;
  tree: FolderNode;
  /** False while the list holds only the newest chats: folder counts would fall short. */
  countsKnown: boolean;
  isOpen: (node: FolderNode) => boolean;
  onToggle: (node: FolderNode) => void;
  onTarget: (node: FolderNode) => void;
  target: string[] | null;
  activeChatId: string | null;
  dragOverKey: string | null;
  dragging: boolean;
  openChat: (chat: ChatSummary) => void;
  openMenu: (menu: Menu) => void;
  pressProps: (item: DragItem) => { onPointerDown?: (event: React.PointerEvent) => void };
  currentPathOf: (chatId: string) => string[];
}

function FolderChildren(props: FolderChildrenProps) {
  const { node, depth } = props;
  return (
    <ul className="flex flex-col" style={{ paddingLeft: depth > 0 ? 10 : 0 }}>
      {node.children.map((child) => (
        <FolderBranch
          key={`${child.segment}\u0002${child.path.join('\u0001')}`}
          {...props}
          node={child}
          depth={depth + 1}
        />
      ))}
      {depth > 0 && node.chats.length > 0 && (
        <li>
          <ChatList
            chats={node.chats}
            render={(chat) => (
              <ChatRow
                key={chat.id}
                chat={chat}
                active={chat.id === props.activeChatId}
                onOpen={() => props.openChat(chat)}
                onMenu={(x, y, sheet) => props.openMenu({ kind: 'chat', chat, x, y, sheet })}
                dragProps={props.pressProps({
                  kind: 'chat',
                  chatId: chat.id,
                  path: props.currentPathOf(chat.id),
                })}
              />
            )}
          />
        </li>
      )}
    </ul>
  );
}

function FolderBranch(props: FolderChildrenProps) {
  const { t } = useLocale();
  const { node, tree } = props;
  const bucket = isUncategorizedBucket(node);
  const longPress = useLongPress((x, y) =>
    props.openMenu({ kind: 'folder', node, x, y, sheet: true }),
  );
  if (bucket && node.chats.length === 0) return null;
  const hasSubfolders = tree.children.length > 1;
  const key = bucket ? UNCATEGORIZED_SEGMENT : categoryPathKey(node.path);
  const label = bucket ? t('folder.uncategorized') : node.segment;
  const isTarget =
    props.target !== null &&
    (bucket ? props.target.length === 0 : categoryPathKey(props.target) === key);
  if (bucket && !hasSubfolders) {
    return (
      <li data-folder-drop={key} data-testid="folder-bucket">
        <div className="px-2 pt-2 text-xs font-medium text-muted-foreground">{label}</div>
        <FolderChildren {...props} node={{ ...node, children: [] }} depth={props.depth} />
      </li>
    );
  }
  const open = props.isOpen(node);
  const highlighted = props.dragging && props.dragOverKey === key;
  const count = allChatsOfFolder(node).length;
  return (
    <li data-folder-drop={key} data-testid="folder" data-path={node.path.join('/')}>
      <div
        className={`flex items-center gap-1 rounded-md px-1 py-1 text-sm ${highlighted ? 'bg-primary/20 ring-1 ring-primary' : ''} ${isTarget ? 'font-semibold' : ''}`}
        onContextMenu={(event) => {
          event.preventDefault();
          props.openMenu({
            kind: 'folder',
            node,
            x: event.clientX,
            y: event.clientY,
            sheet: false,
          });
        }}
        onPointerDown={(event) => {
          if (!bucket) props.pressProps({ kind: 'folder', path: node.path }).onPointerDown?.(event);
          longPress.onPointerDown(event);
        }}
        onPointerMove={longPress.onPointerMove}
        onPointerUp={longPress.onPointerUp}
        onPointerCancel={longPress.onPointerCancel}
      >
        <button
          type="button"
          data-testid="folder-toggle"
          aria-label={t(open ? 'folder.collapseAria' : 'folder.expandAria')}
          aria-expanded={open}
          onClick={() => props.onToggle(node)}
        >
          {open ? (
            <ChevronDown aria-hidden="true" className="size-4" />
          ) : (
            <ChevronRight aria-hidden="true" className="size-4" />
          )}
        </button>
        <button
          type="button"
          data-testid="folder-label"
          className="flex min-w-0 flex-1 items-center gap-1.5 text-left"
          title={isTarget ? t('folder.nextChatHere') : t('folder.nextChatInFolder')}
          onClick={() => props.onTarget(node)}
        >
          <Folder aria-hidden="true" className="size-3.5 shrink-0" />
          <span className="truncate">{label}</span>
          {props.countsKnown && (
            <span className="ml-auto text-xs text-muted-foreground">{count}</span>
          )}
        </button>
      </div>
      {open && <FolderChildren {...props} node={node} depth={props.depth} />}
    </li>
  );
}

function ContextMenu({
  menu,
  onClose,
  children,
}: {
  menu: Menu;
  onClose: () => void;
  children: ReactNode;
}) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const away = (event: PointerEvent) => {
      if (ref.current && !ref.current.contains(event.target as Node)) onClose();
    };
    const key = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('pointerdown', away);
    window.addEventListener('keydown', key);
    return () => {
      window.removeEventListener('pointerdown', away);
      window.removeEventListener('keydown', key);
    };
  }, [onClose]);
  const style = menu.sheet
    ? { left: 0, right: 0, bottom: 0 }
    : {
        left: Math.min(menu.x, window.innerWidth - 240),
        top: Math.min(menu.y, window.innerHeight - 320),
      };
  return (
    <div
      ref={ref}
      role="menu"
      data-testid={menu.kind === 'folder' ? 'folder-menu' : 'chat-menu'}
      className={`fixed z-600 flex flex-col rounded-md border bg-popover p-1 text-sm text-popover-foreground shadow-lg ${menu.sheet ? 'rounded-b-none' : 'w-56'}`}
      style={style}
    >
      {children}
    </div>
  );
}

function MenuItem({
  action,
  label,
  onAction,
  disabled,
  title,
}: {
  action: string;
  label: string;
  onAction: (action: string) => void;
  disabled?: boolean;
  title?: string;
}) {
  return (
    <button
      type="button"
      role="menuitem"
      data-action={action}
      disabled={disabled}
      title={title}
      className="rounded px-2 py-1.5 text-left hover:bg-accent disabled:opacity-50"
      onClick={() => onAction(action)}
    >
      {label}
    </button>
  );
}

function FolderMenuItems({
  node,
  countsKnown,
  onAction,
}: {
  node: FolderNode;
  countsKnown: boolean;
  onAction: (action: string) => void;
}) {
  const { t } = useLocale();
  const count = allChatsOfFolder(node).length;
  const bucket = isUncategorizedBucket(node);
  return (
    <>
      <div className="px-2 py-1 text-xs text-muted-foreground">
        <div className="font-medium">
          {bucket ? t('folder.uncategorized') : formatCategoryPath(node.path)}
        </div>
        {countsKnown && <div>{t('folder.deleteMenuHint', { count })}</div>}
      </div>
      {!bucket && (
        <>
          <MenuItem action="newChat" label={t('folder.newChat')} onAction={onAction} />
          {node.path.length === 1 && (
            <MenuItem action="newSubfolder" label={t('folder.newSubfolder')} onAction={onAction} />
          )}
          <MenuItem action="schedule" label={t('folder.scheduleTask')} onAction={onAction} />
          <MenuItem
            action="sharedContext"
            label={t('sharedContext.menuOpen')}
            onAction={onAction}
          />
          <MenuItem action="rename" label={t('folder.rename')} onAction={onAction} />
          <MenuItem action="move" label={t('folder.moveFolder')} onAction={onAction} />
        </>
      )}
      {(count > 0 || !countsKnown) && (
        <MenuItem action="delete" label={t('folder.deleteFolder')} onAction={onAction} />
      )}
    </>
  );
}

function ChatMenuItems({ onAction }: { onAction: (action: string) => void }) {
  const { t } = useLocale();
  return (
    <>
      <MenuItem action="schedule" label={t('chat.scheduleTask')} onAction={onAction} />
      <MenuItem
        action="share"
        label={t('chat.share')}
        onAction={onAction}
        disabled
        title={t('chat.comingSoon')}
      />
      <MenuItem action="move" label={t('folder.moveChat')} onAction={onAction} />
      <MenuItem action="rename" label={t('chat.rename')} onAction={onAction} />
      <MenuItem
        action="archive"
        label={t('chat.archive')}
        onAction={onAction}
        disabled
        title={t('chat.comingSoon')}
      />
      <MenuItem
        action="export"
        label={t('chat.export')}
        onAction={onAction}
        disabled
        title={t('chat.comingSoon')}
      />
      <MenuItem action="delete" label={t('chat.delete')} onAction={onAction} />
    </>
  );
}
