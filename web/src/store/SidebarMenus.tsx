// The sidebar's menus: a folder's and a chat's, at the pointer or as a sheet along the bottom.
// Escape or a press outside closes them. A menu is drawn at the end of the document, above the
// panes, so the chat pane beside the sidebar never covers part of it.
import { useEffect, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useLocale } from '@/locales/LocaleContext';
import { formatCategoryPath } from './categoryPath';
import { allChatsOfFolder, isUncategorizedBucket, type FolderNode } from './folderTree';
import type { SidebarMenu } from './sidebarInteractions';

export function ContextMenu({
  menu,
  onClose,
  children,
}: {
  menu: SidebarMenu;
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
  return createPortal(
    <div
      ref={ref}
      role="menu"
      data-testid={menu.kind === 'folder' ? 'folder-menu' : 'chat-menu'}
      className={`fixed z-600 flex flex-col rounded-md border bg-popover p-1 text-sm text-popover-foreground shadow-lg ${menu.sheet ? 'rounded-b-none' : 'w-56'}`}
      style={style}
    >
      {children}
    </div>,
    document.body,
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

export function FolderMenuItems({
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

export function ChatMenuItems({ onAction }: { onAction: (action: string) => void }) {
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
