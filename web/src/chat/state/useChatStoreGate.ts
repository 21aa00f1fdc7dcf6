// The chat store and its storage gate: the page's chat storage's when the sidebar's provider is
// above the chat provider, else the provider's own (on the desktop, the host's chat folder once it
// is known; in a browser, the page's store), with the gateway configuration its retention follows.
import { useCallback, useEffect, useMemo, useState } from 'react';
import type { ChatStore, StorageGate } from '@/store/chatStore';
import type { ChatStorageValue } from '@/store/ChatStorageContext';
import { createChatStore, chatStoreKindFor } from '@/store/createChatStore';
import { isNativeMobile } from '@/shell/platform';
import { openDesktopChatRoot } from '../desktopChatRoot';
import { useGatewayConfig } from './useGatewayConfig';

const DAY_MS = 86_400_000;

export function useChatStoreGate(storage: ChatStorageValue | null, desktop: boolean) {
  const [ownGate, setGate] = useState<StorageGate>(desktop && !storage ? 'loading' : 'n/a');
  const [ownDataPath, setDataPath] = useState<string | null>(null);
  const gate = storage ? storage.desktopStorageGate : ownGate;
  const dataPath = storage ? storage.desktopChatDataPath : ownDataPath;
  const config = useGatewayConfig(gate);
  const ttlDays = config?.chatHistoryTtlDays ?? 7;
  const sharedStore = storage?.chatStorage ?? null;
  const store = useMemo<ChatStore | null>(() => {
    if (sharedStore) return sharedStore;
    if (desktop && gate !== 'ready') return null;
    const kind = chatStoreKindFor({ desktop, nativeMobile: isNativeMobile(), mobileRoot: null });
    return createChatStore({ kind, retentionMs: ttlDays * DAY_MS, mobileRoot: null });
  }, [sharedStore, desktop, gate, ttlDays]);

  useEffect(() => {
    if (storage || !desktop || gate !== 'loading') return;
    let live = true;
    void openDesktopChatRoot().then((root) => {
      if (!live) return;
      setDataPath(root);
      setGate(root ? 'ready' : 'needs_folder');
    });
    return () => {
      live = false;
    };
  }, [storage, desktop, gate]);

  /** The chat folder the user chose a moment ago: the gate opens on it. */
  const adoptDesktopRoot = useCallback((path: string) => {
    setDataPath(path);
    setGate('ready');
  }, []);

  return { gate, dataPath, config, ttlDays, store, adoptDesktopRoot };
}
