// The sidebar: new chat, search, the folder tree with its chats, and the account block. The rows
// are drawn from the first frame; the menus, moves and gestures (SidebarActions), the search
// results and Auto-organize load a moment later, and a menu asked for or a press made before
// then waits for them.
import { Plus, Search, X } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type PointerEvent } from 'react';
import { AccountFooter } from '@/auth/AccountFooter';
import type { SettingsFocus } from '@/chat/ChatContext';
import {
  componentAfterFirstScreen,
  PartUnavailable,
  useModuleAfterFirstScreen,
} from '@/kit/afterFirstScreen';
import { Button } from '@/kit/Button';
import { firstUseModule } from '@/kit/firstUseComponent';
import { Input } from '@/kit/Input';
import { useLocale } from '@/locales/LocaleContext';
import { isHostedWeb } from '@/shell/platform';
import { SidebarSkillsEntry } from '@/skills/chatSkillsAfterFirstScreen';
import { categoryPathKey, formatCategoryPath, normalizeCategoryPath } from './categoryPath';
import { useChatActions, useChatState } from '@/chat/state/ChatStateContext';
import { useChatStorage } from './ChatStorageContext';
import type { ChatSummary } from './chatStore';
import { FolderChildren } from './FolderRows';
import {
  buildFolderTree,
  folderOpenKey,
  isUncategorizedBucket,
  type FolderNode,
} from './folderTree';
import {
  consumeDragClick,
  createPressRelay,
  relayPress,
  type PressedRow,
  type SidebarMenu,
} from './sidebarInteractions';
import { readFolderOpenStates, writeFolderOpenStates } from './sidebarStorage';

const sidebarActions = firstUseModule(() => import('./SidebarActions'));
const SearchResults = componentAfterFirstScreen(() =>
  import('./SidebarSearchResults').then((m) => m.SidebarSearchResults),
);
// The hosted web's one-time introduction to folders; the desktop never shows it.
const FoldersIntroCard = componentAfterFirstScreen(() =>
  import('./FoldersIntroCard').then((m) => m.FoldersIntroCard),
);
const AutoOrganizeEntry = componentAfterFirstScreen(() =>
  import('./AutoOrganizePanel').then((m) => m.AutoOrganizeEntry),
);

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

interface Notice {
  title: string;
  body: string;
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
  const chat = useChatActions();
  const { summaries, emptyFolders } = storage;
  const [query, setQuery] = useState('');
  const searchText = useDebounced(query, SEARCH_DEBOUNCE_MS);
  const [openStates, setOpenStates] = useState<Record<string, boolean>>(() =>
    readFolderOpenStates(),
  );
  const [menu, setMenu] = useState<SidebarMenu | null>(null);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [dropKey, setDropKey] = useState<string | null>(null);
  const [relay] = useState(createPressRelay);
  const [pressed, setPressed] = useState(false);
  const actions = useModuleAfterFirstScreen(sidebarActions, menu !== null || pressed);

  const tree = useMemo(
    () => buildFolderTree(summaries ?? [], emptyFolders),
    [summaries, emptyFolders],
  );
  const searching = searchText.trim() !== '';
  const listEmpty = (summaries?.length ?? 0) === 0;

  const isOpen = (node: FolderNode) => {
    const stored = openStates[folderOpenKey(node)];
    if (stored !== undefined) return stored;
    return node.path.length > 1 || isUncategorizedBucket(node);
  };
  const storeOpen = useCallback((changes: Record<string, boolean>) => {
    setOpenStates((current) => {
      const next = { ...current, ...changes };
      writeFolderOpenStates(next);
      return next;
    });
  }, []);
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

  // The open chat stays in sight when it moves to another folder (a reply may file it
  // automatically into a folder that is closed): the folders that now hold it are opened.
  const activeChatId = storage.activeChatId;
  const activePath =
    activeChatId && summaries
      ? normalizeCategoryPath(summaries.find((s) => s.id === activeChatId)?.categoryPath)
      : null;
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

  const onPress = useCallback(
    (row: PressedRow, event: PointerEvent) => {
      relayPress(relay, row, event);
      if (!relay.take) setPressed(true);
    },
    [relay],
  );

  const openChat = (chat: ChatSummary) => {
    if (consumeDragClick(relay)) return;
    storage.selectChat(chat.id);
    onDismiss?.();
  };

  // A new chat is a draft until its first send stores it, in the folder the chat state keeps
  // as the next new chat's target (the one place for it).
  const newChat = useCallback(async () => {
    chat.createChat();
    onNewChat?.();
  }, [chat, onNewChat]);

  const target = useChatState((state) => state.newChatTargetCategoryPath);
  const newChatTooltip =
    target === null
      ? t('chat.newChatFresh')
      : target.length === 0
        ? t('chat.newChatUncategorized')
        : t('chat.newChatTarget', { path: formatCategoryPath(target) });

  const Actions = actions.module?.SidebarActions;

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
          <AutoOrganizeEntry onNotice={setNotice} onOpenSettings={onOpenSettings} />
          <button
            type="button"
            aria-label={t('folder.expandAllAria')}
            disabled={listEmpty || searching}
            onClick={() => setAllOpen(true)}
            className="disabled:opacity-40"
          >
            {t('folder.expandAll')}
          </button>
          <span aria-hidden="true">·</span>
          <button
            type="button"
            aria-label={t('folder.collapseAllAria')}
            disabled={listEmpty || searching}
            onClick={() => setAllOpen(false)}
            className="disabled:opacity-40"
          >
            {t('folder.collapseAll')}
          </button>
        </span>
      </div>
      {isHostedWeb() && <FoldersIntroCard />}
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
        ) : searching ? (
          <SearchResults
            summaries={summaries}
            query={searchText}
            complete={storage.summariesComplete}
            activeChatId={storage.activeChatId}
            openChat={openChat}
            openMenu={setMenu}
            onPress={onPress}
          />
        ) : (
          <FolderChildren
            node={tree}
            depth={0}
            tree={tree}
            countsKnown={storage.summariesComplete}
            isOpen={isOpen}
            onToggle={(node) => {
              if (consumeDragClick(relay)) return;
              storeOpen({ [folderOpenKey(node)]: !isOpen(node) });
            }}
            onTarget={(node) => chat.toggleNewChatTargetCategoryPath(node.path)}
            target={target}
            activeChatId={storage.activeChatId}
            dropKey={dropKey}
            openChat={openChat}
            openMenu={setMenu}
            onPress={onPress}
          />
        )}
      </div>
      {Actions ? (
        <Actions
          tree={tree}
          relay={relay}
          menu={menu}
          onMenu={setMenu}
          onNotice={setNotice}
          onDropKey={setDropKey}
          newChat={newChat}
          storeOpen={storeOpen}
          onOpenScheduleForChat={onOpenScheduleForChat}
        />
      ) : (
        actions.failed && <PartUnavailable retry={actions.retry} />
      )}
      <SidebarSkillsEntry onBeforeOpen={onDismiss} />
      <AccountFooter onOpenSettings={() => onOpenSettings()} />
    </nav>
  );
}
