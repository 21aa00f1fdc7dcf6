// The sidebar's search results: the matching chats with their folder paths, or that nothing
// matches once the whole list is in. Loaded a moment after the first screen.
import { useMemo } from 'react';
import { useLocale } from '@/locales/LocaleContext';
import { searchChats } from './chatSearch';
import { chatRowKey, type ChatSummary } from './chatStore';
import { ChatList, ChatRow, type RowPressHandler } from './FolderRows';
import type { SidebarMenu } from './sidebarInteractions';

export interface SidebarSearchResultsProps {
  summaries: ChatSummary[];
  query: string;
  /** False while the list holds only the newest chats. */
  complete: boolean;
  activeChatId: string | null;
  openChat: (chat: ChatSummary) => void;
  openMenu: (menu: SidebarMenu) => void;
  onPress: RowPressHandler;
}

export function SidebarSearchResults({
  summaries,
  query,
  complete,
  activeChatId,
  openChat,
  openMenu,
  onPress,
}: SidebarSearchResultsProps) {
  const { t } = useLocale();
  const hits = useMemo(() => searchChats(summaries, query), [summaries, query]);
  if (hits.length === 0 && complete) {
    return (
      <p data-testid="sidebar-no-matches" className="p-2 text-sm text-muted-foreground">
        {t('folder.searchNoMatches')}
      </p>
    );
  }
  return (
    <>
      <ChatList
        chats={hits.map((h) => h.summary)}
        testId="search-results"
        render={(chat) => (
          <ChatRow
            key={chatRowKey(chat)}
            chat={chat}
            showPath
            active={chat.id === activeChatId}
            onOpen={() => openChat(chat)}
            openMenu={openMenu}
            onPress={onPress}
          />
        )}
      />
      {!complete && (
        <p data-testid="sidebar-search-reading" className="p-2 text-sm text-muted-foreground">
          {t('folder.searchReadingOlder')}
        </p>
      )}
    </>
  );
}
