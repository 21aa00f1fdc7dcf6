// The sidebar's rows: folders with their chats, and the chat rows of a search. A row hands its
// menu request and its presses to the sidebar, whose later code opens menus, drags and holds.
// Long lists are rendered a page at a time.
import { AlertTriangle, ChevronDown, ChevronRight, Folder, MessageSquare } from 'lucide-react';
import type { PointerEvent, ReactNode } from 'react';
import { useChatState } from '@/chat/state/ChatStateContext';
import { useLocale } from '@/locales/LocaleContext';
import { categoryPathKey, formatCategoryPath } from './categoryPath';
import { shownChatPreview } from './chatPreview';
import { chatRowKey, type ChatSummary } from './chatStore';
import {
  allChatsOfFolder,
  isUncategorizedBucket,
  UNCATEGORIZED_SEGMENT,
  type FolderNode,
} from './folderTree';
import { shownChatTitle } from './shownChatTitle';
import type { PressedRow, SidebarMenu } from './sidebarInteractions';
import { useIncrementalCount } from './useIncrementalCount';

export type RowPressHandler = (row: PressedRow, event: PointerEvent) => void;

export function ChatList({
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

export function ChatRow({
  chat,
  active,
  showPath,
  onOpen,
  openMenu,
  onPress,
}: {
  chat: ChatSummary;
  active: boolean;
  showPath?: boolean;
  onOpen: () => void;
  openMenu: (menu: SidebarMenu) => void;
  onPress: RowPressHandler;
}) {
  const { t, locale } = useLocale();
  // Its reply is being written: the newest message is still blank, not missing.
  const generating = useChatState((state) => state.isSending && state.streamingChatId === chat.id);
  // A chat whose transcript cannot be read says why; it can be renamed, moved or deleted from
  // its menu but not opened.
  const problem = chat.problem;
  return (
    <li>
      <button
        type="button"
        data-testid="chat-row"
        data-chat-id={chat.id}
        data-chat-title={chat.title}
        data-folder-key={chat.folderKey}
        data-problem={problem === undefined ? undefined : 'true'}
        aria-current={active ? 'true' : undefined}
        title={t('folder.dragChatHint')}
        className={`flex w-full select-none flex-col items-start rounded-md px-2 py-1 text-left text-sm hover:bg-accent ${active ? 'bg-accent' : ''}`}
        onClick={problem === undefined ? onOpen : undefined}
        onContextMenu={(event) => {
          event.preventDefault();
          openMenu({ kind: 'chat', chat, x: event.clientX, y: event.clientY, sheet: false });
        }}
        onPointerDown={(event) => onPress({ kind: 'chat', chat }, event)}
      >
        <span className="flex w-full items-center gap-1.5">
          {problem === undefined ? (
            <MessageSquare aria-hidden="true" className="size-3.5 shrink-0" />
          ) : (
            <AlertTriangle
              aria-label={t('sidebar.chatUnreadable')}
              data-testid="chat-row-problem-mark"
              className="size-3.5 shrink-0 text-amber-600"
            />
          )}
          <span data-testid="chat-row-title" className="truncate">
            {shownChatTitle(chat.title, t)}
          </span>
        </span>
        {chat.folderKey !== undefined && (
          <span
            data-testid="chat-row-folder"
            className="w-full truncate text-xs text-muted-foreground"
          >
            {chat.folderKey}
          </span>
        )}
        {showPath && chat.categoryPath && (
          <span className="truncate text-xs text-muted-foreground">
            {formatCategoryPath(chat.categoryPath)}
          </span>
        )}
        <span
          data-testid={problem === undefined ? 'chat-row-preview' : 'chat-row-problem'}
          className={`w-full text-xs ${problem === undefined ? 'truncate text-muted-foreground' : 'line-clamp-2 text-amber-700 dark:text-amber-400'}`}
        >
          {problem !== undefined
            ? problem
            : generating
              ? t('sidebar.generating')
              : chat.preview === ''
                ? t('sidebar.noMessagesYet')
                : shownChatPreview(chat.preview, t('chat.replyFailedLabel'), locale)}
        </span>
      </button>
    </li>
  );
}

export interface FolderChildrenProps {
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
  /** The drop key of the folder a drag would land in now, or null. */
  dropKey: string | null;
  openChat: (chat: ChatSummary) => void;
  openMenu: (menu: SidebarMenu) => void;
  onPress: RowPressHandler;
}

export function FolderChildren(props: FolderChildrenProps) {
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
                key={chatRowKey(chat)}
                chat={chat}
                active={chat.id === props.activeChatId}
                onOpen={() => props.openChat(chat)}
                openMenu={props.openMenu}
                onPress={props.onPress}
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
  const highlighted = props.dropKey === key;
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
        onPointerDown={(event) => props.onPress({ kind: 'folder', node }, event)}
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
