// Holds the page's chat store and everything the sidebar and the chat screens read from it. The
// store is created by platform; in the desktop shell the screens wait behind the folder gate
// until the chat data root is usable.
import { logFailure } from '@/diagnostics/failureLog';
import {
  startTransition,
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from 'react';
import { fetchServerConfig } from '@/gateway/serverConfig';
import { componentAfterFirstScreen } from '@/kit/afterFirstScreen';
import { firstUseModule } from '@/kit/firstUseComponent';
import { desktopChatRootFoundAtStart, takeDesktopChatRoot } from '@/chat/desktopChatRoot';
import { afterNextPaint } from '@/kit/pageIdle';
import { useConfirmDialog } from '@/kit/useConfirmDialog';
import { useLocale } from '@/locales/LocaleContext';
import { invoke } from '@/shell/hostBridge';
import { isDesktopShell, isHostedWeb, isNativeMobile } from '@/shell/platform';
import { markStart } from '@/shell/startMarks';
import { categoryPathKey, normalizeCategoryPath } from './categoryPath';
import {
  ChatStorageContext,
  type ChatStorageValue,
  type FolderChangeResult,
  type FolderRenameResult,
} from './ChatStorageContext';
import {
  chatRowKey,
  type ChatRowRef,
  type ChatStore,
  type ChatSummary,
  type StorageGate,
} from './chatStore';
import { chatStoreKindFor, createChatStore } from './createChatStore';
import type { FolderChangeContext } from './folderChanges';
import { dropFilledFolders, forgetFolder, rememberFolder } from './folderTree';
import { readEmptyFolders, setRefineDismissed, writeEmptyFolders } from './sidebarStorage';
import { useFolderOrganizer } from './useFolderOrganizer';
import { DAY_MS, historyTtlDays } from './webChatRetention';

// The open chat's scheduled-run sync starts once the first screen has been drawn.
const ActiveChatScheduleSync = componentAfterFirstScreen(
  () => import('./ActiveChatScheduleSync').then((m) => m.ActiveChatScheduleSync),
  { drawsNothing: true },
);

// Folder moves and renames load the first time one is made.
const folderChanges = firstUseModule(() => import('./folderChanges'));

const REFRESH_BURST_MS = 250;

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

function newChatId(): string {
  return globalThis.crypto.randomUUID();
}

export function ChatStorageProvider({ children }: { children: ReactNode }) {
  const { t } = useLocale();
  const { confirm, dialog } = useConfirmDialog();
  const desktop = isDesktopShell();
  const nativeMobile = isNativeMobile();

  const [ttlDays, setTtlDays] = useState(historyTtlDays(undefined));
  // A root the start's lookup found before this first render opens the screens at once.
  const [desktopGate, setDesktopGate] = useState<StorageGate>(() =>
    desktop ? (desktopChatRootFoundAtStart() ? 'ready' : 'loading') : 'n/a',
  );
  const [desktopPath, setDesktopPath] = useState<string | null>(() =>
    desktop ? desktopChatRootFoundAtStart() : null,
  );
  // The mobile shell's file plugins are not part of this build: the browser store stands in
  // and no mobile root is looked for.
  const mobileGate: StorageGate = 'n/a';
  const [summaries, setSummaries] = useState<ChatSummary[] | null>(null);
  // False while the first listing has shown only its newest chats.
  const [summariesComplete, setSummariesComplete] = useState(false);
  const wholeList = useRef<ChatSummary[] | null>(null);
  const [activeChatId, setActiveChatId] = useState<string | null>(null);
  const [emptyFolders, setEmptyFolders] = useState<string[][]>(() => readEmptyFolders());
  const placedByHand = useRef(new Set<string>());

  const kind = chatStoreKindFor({ desktop, nativeMobile, mobileRoot: null });
  const retentionMs = ttlDays * DAY_MS;
  const store: ChatStore = useMemo(
    () => createChatStore({ kind, retentionMs, mobileRoot: null }),
    [kind, retentionMs],
  );
  const storeRef = useRef(store);
  storeRef.current = store;
  const usable = desktop ? desktopGate === 'ready' : true;

  useEffect(() => {
    if (!isHostedWeb() && !nativeMobile) return;
    let cancelled = false;
    void fetchServerConfig().then((config) => {
      if (!cancelled) setTtlDays(historyTtlDays(config.chatHistoryTtlDays));
    });
    return () => {
      cancelled = true;
    };
  }, [nativeMobile]);

  useEffect(() => {
    if (!desktop) return;
    let cancelled = false;
    takeDesktopChatRoot().then(
      (path) => {
        markStart('chat-root');
        if (cancelled) return;
        setDesktopPath(path);
        setDesktopGate('ready');
      },
      () => {
        if (!cancelled) setDesktopGate('needs_folder');
      },
    );
    return () => {
      cancelled = true;
    };
  }, [desktop]);

  const showWholeList = useCallback((list: ChatSummary[]) => {
    wholeList.current = list;
    setSummaries(list);
    setSummariesComplete(true);
  }, []);

  const listGeneration = useRef(0);
  const refreshSessions = useCallback(async () => {
    const generation = ++listGeneration.current;
    const current = storeRef.current;
    const stillAsked = () => generation === listGeneration.current && current === storeRef.current;
    // The newest chats are drawn at once while nothing is shown yet, and the rest is read once
    // they are on screen; a list already shown stays until the whole new one is in, so rows
    // never vanish and come back.
    const showFirstRows = (rows: ChatSummary[]) => {
      if (stillAsked()) setSummaries((shown) => shown ?? rows);
      return new Promise<void>((drawn) => afterNextPaint(() => afterNextPaint(drawn)));
    };
    try {
      await current.pruneExpired();
      const list = current.listSummariesInPages
        ? await current.listSummariesInPages(showFirstRows)
        : await current.listSummaries();
      // Thousands of chats take a while to lay out: the rows already drawn stay responsive.
      if (stillAsked()) startTransition(() => showWholeList(list));
    } catch (error) {
      logFailure('chat list reload failed', error);
    }
  }, [showWholeList]);

  // The listing starts once the screens have painted: the desktop host answers on the window's
  // own thread, so a long listing (thousands of chats) would otherwise hold the first frame back.
  useEffect(() => {
    if (!usable) return;
    return afterNextPaint(() => void refreshSessions());
  }, [usable, store, refreshSessions]);

  useEffect(() => {
    if (!usable) return;
    let timer: number | undefined;
    const burst = () => {
      if (document.visibilityState === 'hidden') return;
      window.clearTimeout(timer);
      timer = window.setTimeout(() => void refreshSessions(), REFRESH_BURST_MS);
    };
    window.addEventListener('focus', burst);
    document.addEventListener('visibilitychange', burst);
    return () => {
      window.clearTimeout(timer);
      window.removeEventListener('focus', burst);
      document.removeEventListener('visibilitychange', burst);
    };
  }, [usable, refreshSessions]);

  useEffect(() => {
    if (!summaries) return;
    setEmptyFolders((current) => {
      const kept = dropFilledFolders(current, summaries);
      if (kept.length === current.length) return current;
      writeEmptyFolders(kept);
      return kept;
    });
  }, [summaries]);

  const updateEmptyFolders = useCallback((change: (folders: string[][]) => string[][]) => {
    setEmptyFolders((current) => {
      const next = change(current);
      writeEmptyFolders(next);
      return next;
    });
  }, []);

  const chooseDesktopChatFolder = useCallback(async () => {
    const picked = await invoke<string | null>('desktop_pick_chat_root');
    if (!picked) return false;
    const wasReady = desktopGate === 'ready' && desktopPath !== null;
    let migrateFrom: string | null = null;
    if (wasReady && picked !== desktopPath) {
      const migrate = await confirm({
        title: t('common.appName'),
        message: t('settings.foldersMigrateConfirm'),
        confirmLabel: t('common.confirm'),
        cancelLabel: t('common.cancel'),
      });
      migrateFrom = migrate ? desktopPath : null;
    }
    await invoke('desktop_set_chat_root', { path: picked, migrateFrom });
    setDesktopPath(picked);
    setDesktopGate('ready');
    if (wasReady) setActiveChatId(null);
    await refreshSessions();
    return true;
  }, [confirm, desktopGate, desktopPath, refreshSessions, t]);

  const listNow = useCallback(async () => {
    const list = await storeRef.current.listSummaries();
    showWholeList(list);
    return list;
  }, [showWholeList]);

  const wholeSummaries = useCallback(async () => wholeList.current ?? listNow(), [listNow]);

  const setChatCategoryPath = useCallback(
    async (chatId: string, path: string[] | null) => {
      await storeRef.current.setChatCategoryPath(chatId, path);
      await listNow();
    },
    [listNow],
  );

  const moveChatToFolder = useCallback(
    async (chatId: string, path: string[] | null, folderKey?: string) => {
      const normal = normalizeCategoryPath(path);
      await storeRef.current.setChatCategoryPath(chatId, normal.length ? normal : null, {
        manual: true,
        ...(folderKey === undefined ? {} : { folderKey }),
      });
      placedByHand.current.add(chatId);
      setRefineDismissed(chatId, false);
      await listNow();
    },
    [listNow],
  );

  const isPlacedByHand = useCallback((chatId: string) => placedByHand.current.has(chatId), []);
  const organizer = useFolderOrganizer({
    storeRef,
    listNow,
    isPlacedByHand,
    activeChatId,
    moveChatToFolder,
  });

  const folderChangeContext = useCallback(
    (): FolderChangeContext => ({
      store: () => storeRef.current,
      listNow,
      emptyFolders,
      updateEmptyFolders,
      markPlacedByHand: (chatId) => placedByHand.current.add(chatId),
    }),
    [emptyFolders, listNow, updateEmptyFolders],
  );

  const moveFolderToFolder = useCallback(
    async (source: string[], target: string[]): Promise<FolderChangeResult> =>
      (await folderChanges.load()).moveFolder(folderChangeContext(), source, target),
    [folderChangeContext],
  );

  const renameFolder = useCallback(
    async (path: string[], newName: string): Promise<FolderRenameResult> =>
      (await folderChanges.load()).renameFolder(folderChangeContext(), path, newName),
    [folderChangeContext],
  );

  const removeChats = useCallback(
    async (chats: ChatRowRef[]) => {
      // Copies of one id in two folders are two rows: each is deleted by its own folder.
      const rows = new Map<string, ChatRowRef>();
      for (const chat of chats) {
        const id = chat.id.trim();
        if (id !== '') rows.set(chatRowKey({ ...chat, id }), { ...chat, id });
      }
      const ids = [...new Set([...rows.values()].map((row) => row.id))];
      let deleted = 0;
      let failed = 0;
      let lastError: string | null = null;
      for (const { id, folderKey } of rows.values()) {
        try {
          await storeRef.current.deleteChat(id, folderKey);
          deleted += 1;
        } catch (error) {
          failed += 1;
          lastError = errorText(error);
          logFailure('deleting a chat failed', error);
        }
      }
      if (deleted > 0) {
        if (activeChatId && ids.includes(activeChatId)) setActiveChatId(null);
        await listNow();
      }
      return { deleted, failed, lastError };
    },
    [activeChatId, listNow],
  );

  // Results the scheduled-run sync appends reach the open transcript through the chat view.
  const transcriptReload = useRef<((chatId: string) => void) | null>(null);
  const registerTranscriptReload = useCallback((reload: ((chatId: string) => void) | null) => {
    transcriptReload.current = reload;
  }, []);
  const scheduledResultsAppended = useCallback(
    (chatId: string) => transcriptReload.current?.(chatId),
    [],
  );

  const ensureScheduleHubChat = useCallback(
    async (path: string[], title: string) => {
      const normal = normalizeCategoryPath(path);
      if (normal.length === 0) return null;
      const list = await listNow();
      const key = categoryPathKey(normal);
      const existing = list.find((s) => s.scheduleHub && categoryPathKey(s.categoryPath) === key);
      if (existing) {
        setActiveChatId(existing.id);
        return existing.id;
      }
      const current = storeRef.current;
      const { id } = await current.createChat(newChatId());
      await current.setChatCategoryPath(id, normal, { manual: true });
      await current.touchChatMeta(id, title.trim() || 'Scheduled tasks');
      await current.setChatScheduleHub(id, true);
      await listNow();
      setActiveChatId(id);
      return id;
    },
    [listNow],
  );

  const value = useMemo<ChatStorageValue>(
    () => ({
      ...organizer,
      chatStorage: store,
      isDesktop: desktop,
      isNativeMobile: nativeMobile,
      webHistoryTtlDays: ttlDays,
      desktopStorageGate: desktopGate,
      desktopChatDataPath: desktopPath,
      chooseDesktopChatFolder,
      mobileStorageGate: mobileGate,
      mobileChatDataPath: null,
      summaries,
      summariesComplete,
      wholeSummaries,
      refreshSessions,
      activeChatId,
      selectChat: setActiveChatId,
      emptyFolders,
      rememberEmptyFolder: (path) => updateEmptyFolders((f) => rememberFolder(f, path)),
      forgetFolderAndBelow: (path) =>
        updateEmptyFolders((f) => forgetFolder(f, normalizeCategoryPath(path))),
      setChatCategoryPath,
      moveChatToFolder,
      moveFolderToFolder,
      renameFolder,
      removeChats,
      isPlacedByHand,
      registerTranscriptReload,
      ensureScheduleHubChat,
    }),
    [
      organizer,
      isPlacedByHand,
      store,
      desktop,
      nativeMobile,
      ttlDays,
      desktopGate,
      desktopPath,
      chooseDesktopChatFolder,
      mobileGate,
      summaries,
      summariesComplete,
      wholeSummaries,
      refreshSessions,
      activeChatId,
      emptyFolders,
      updateEmptyFolders,
      setChatCategoryPath,
      moveChatToFolder,
      moveFolderToFolder,
      renameFolder,
      removeChats,
      registerTranscriptReload,
      ensureScheduleHubChat,
    ],
  );

  return (
    <ChatStorageContext.Provider value={value}>
      {children}
      {usable && <ActiveChatScheduleSync onAppended={scheduledResultsAppended} />}
      {dialog}
    </ChatStorageContext.Provider>
  );
}
