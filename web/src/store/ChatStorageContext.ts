// The stored chats as the page's screens see them: the store of this platform, its readiness
// (the folder gate), the chat list and the folder operations.
import { createContext, useContext } from 'react';
import type { ChatRowRef, ChatStore, ChatSummary, StorageGate } from './chatStore';
import type { FolderOrganizerValue } from './useFolderOrganizer';

export interface FolderChangeResult {
  moved: number;
  errors: string[];
}

export interface FolderRenameResult {
  renamed: number;
  errors: string[];
}

export interface ChatStorageValue extends FolderOrganizerValue {
  chatStorage: ChatStore;
  isDesktop: boolean;
  isNativeMobile: boolean;
  webHistoryTtlDays: number;
  desktopStorageGate: StorageGate;
  desktopChatDataPath: string | null;
  chooseDesktopChatFolder: () => Promise<boolean>;
  mobileStorageGate: StorageGate;
  mobileChatDataPath: string | null;
  /**
   * The chat list, newest first; null until the first listing arrives. While the first listing
   * is still being read it holds only the newest chats (see `summariesComplete`).
   */
  summaries: ChatSummary[] | null;
  /** Whether `summaries` is the whole list. */
  summariesComplete: boolean;
  /** The whole list: the one shown once complete, else read now. */
  wholeSummaries: () => Promise<ChatSummary[]>;
  /** Prunes expired chats and lists the chats again. */
  refreshSessions: () => Promise<void>;
  activeChatId: string | null;
  selectChat: (chatId: string | null) => void;
  /** Folders made with "New subfolder…" or "New folder" that hold no chat yet. */
  emptyFolders: string[][];
  rememberEmptyFolder: (path: string[]) => void;
  forgetFolderAndBelow: (path: string[]) => void;
  setChatCategoryPath: (chatId: string, path: string[] | null) => Promise<void>;
  /** With `folderKey`, exactly the listed folder it names (a copy, or a chat that cannot be read). */
  moveChatToFolder: (chatId: string, path: string[] | null, folderKey?: string) => Promise<void>;
  moveFolderToFolder: (source: string[], target: string[]) => Promise<FolderChangeResult>;
  renameFolder: (path: string[], newName: string) => Promise<FolderRenameResult>;
  removeChats: (
    chats: ChatRowRef[],
  ) => Promise<{ deleted: number; failed: number; lastError: string | null }>;
  /** Chats placed by hand since the page opened. */
  isPlacedByHand: (chatId: string) => boolean;
  /**
   * The chat view's reload of an open transcript, told when scheduled results were appended to
   * a chat (null when the view goes).
   */
  registerTranscriptReload: (reload: ((chatId: string) => void) | null) => void;
  /** The folder's scheduled-tasks hub chat, created when missing; null for the empty path. */
  ensureScheduleHubChat: (path: string[], title: string) => Promise<string | null>;
}

export const ChatStorageContext = createContext<ChatStorageValue | null>(null);

export function useChatStorage(): ChatStorageValue {
  const value = useContext(ChatStorageContext);
  if (!value) throw new Error('useChatStorage must be used within ChatStorageProvider');
  return value;
}

export function useOptionalChatStorage(): ChatStorageValue | null {
  return useContext(ChatStorageContext);
}
