// Chooses the chat store back end for the platform the page runs on.
import type { ChatStore, ChatStoreKind } from './chatStore';
import { DesktopChatStore } from './desktopChatStore';
import { webChatStoreOnFirstUse } from './webChatStoreOnFirstUse';

/** Builds the page's markdown store over a mobile chat root. */
export type MarkdownStoreFactory = (mobileRoot: string) => ChatStore;

export interface ChatStoreChoice {
  kind: ChatStoreKind;
  retentionMs: number;
  mobileRoot: string | null;
  markdownStore?: MarkdownStoreFactory;
}

export function createChatStore({
  kind,
  retentionMs,
  mobileRoot,
  markdownStore,
}: ChatStoreChoice): ChatStore {
  if (kind === 'desktop') return new DesktopChatStore();
  if (kind === 'mobile-markdown') {
    if (!mobileRoot) throw new Error('mobile markdown root required');
    if (!markdownStore) throw new Error('QuorvelMarkdownFs unavailable on web');
    return markdownStore(mobileRoot);
  }
  return webChatStoreOnFirstUse({ retentionMs });
}

/** "desktop" in the desktop shell; "mobile-markdown" in the mobile shell once a root is known. */
export function chatStoreKindFor(platform: {
  desktop: boolean;
  nativeMobile: boolean;
  mobileRoot: string | null;
}): ChatStoreKind {
  if (platform.desktop) return 'desktop';
  if (platform.nativeMobile && platform.mobileRoot) return 'mobile-markdown';
  return 'dexie';
}
