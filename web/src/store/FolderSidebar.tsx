// PLACEHOLDER: the folder and chat list sidebar lands with the local data store. This stand-in
// only offers the settings entry.
import { Settings } from 'lucide-react';
import type { SettingsFocus } from '@/chat/ChatContext';
import { PlaceholderNotice } from '@/kit/PlaceholderNotice';
import { useLocale } from '@/locales/LocaleContext';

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
  const { t } = useLocale();
  return (
    <nav
      data-testid={embeddedScroll ? 'folder-sidebar-embedded' : 'folder-sidebar'}
      className="flex h-full shrink-0 flex-col gap-3 bg-sidebar p-3 text-sidebar-foreground"
      style={widthPx ? { width: widthPx } : undefined}
    >
      <PlaceholderNotice name="FolderSidebar" />
      <button
        type="button"
        data-testid="open-settings"
        className="mt-auto flex items-center gap-2 rounded-md px-2 py-1 text-left text-sm hover:bg-accent hover:text-accent-foreground"
        onClick={() => onOpenSettings()}
      >
        <Settings className="h-4 w-4" aria-hidden="true" />
        {t('nav.settings')}
      </button>
    </nav>
  );
}
