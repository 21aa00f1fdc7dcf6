// PLACEHOLDER: the folder and chat list sidebar lands with the local data store. This stand-in
// only offers the account block with its settings entry.
import { AccountFooter } from '@/auth/AccountFooter';
import type { SettingsFocus } from '@/chat/ChatContext';
import { PlaceholderNotice } from '@/kit/PlaceholderNotice';

export interface FolderSidebarProps {
  widthPx?: number;
  onOpenSettings: (focus?: SettingsFocus) => void;
  onOpenScheduleForChat: (chatId: string) => void;
  onOpenSkills?: () => void;
  embeddedScroll?: boolean;
  onDismiss?: () => void;
  onNewChat?: () => void;
}

export function FolderSidebar({ widthPx, onOpenSettings, embeddedScroll }: FolderSidebarProps) {
  return (
    <nav
      data-testid={embeddedScroll ? 'folder-sidebar-embedded' : 'folder-sidebar'}
      className={
        embeddedScroll
          ? 'flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto bg-sidebar p-3 text-sidebar-foreground'
          : 'flex h-full shrink-0 flex-col gap-3 bg-sidebar p-3 text-sidebar-foreground'
      }
      style={widthPx ? { width: widthPx } : undefined}
    >
      <PlaceholderNotice name="FolderSidebar" />
      <AccountFooter onOpenSettings={() => onOpenSettings()} />
    </nav>
  );
}
