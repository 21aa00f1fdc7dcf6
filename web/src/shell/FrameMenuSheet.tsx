// The narrow layout's menu: the folder sidebar in a sheet from the left edge.
import { X } from 'lucide-react';
import type { SettingsFocus } from '@/chat/ChatContext';
import { Button } from '@/kit/Button';
import { Sheet, SheetClose, SheetContent, SheetTitle } from '@/kit/Sheet';
import { useLocale } from '@/locales/LocaleContext';
import { FolderSidebar } from '@/store/FolderSidebar';

export interface FrameMenuSheetProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onOpenSettings: (focus?: SettingsFocus) => void;
  onOpenScheduleForChat: (chatId: string) => void;
}

export function FrameMenuSheet({
  open,
  onOpenChange,
  onOpenSettings,
  onOpenScheduleForChat,
}: FrameMenuSheetProps) {
  const { t } = useLocale();
  return (
    <Sheet open={open} onOpenChange={onOpenChange}>
      <SheetContent
        side="left"
        hideDefaultClose
        className="gap-0 overflow-hidden p-0"
        data-testid="menu-sheet"
        aria-describedby={undefined}
      >
        <div className="flex shrink-0 items-center justify-between border-b px-4 py-2">
          <SheetTitle>{t('nav.menu')}</SheetTitle>
          <SheetClose asChild>
            <Button variant="ghost" size="icon" aria-label={t('nav.closeMenu')}>
              <X aria-hidden="true" />
            </Button>
          </SheetClose>
        </div>
        <FolderSidebar
          embeddedScroll
          onOpenSettings={onOpenSettings}
          onOpenScheduleForChat={onOpenScheduleForChat}
          onDismiss={() => onOpenChange(false)}
          onNewChat={() => onOpenChange(false)}
        />
      </SheetContent>
    </Sheet>
  );
}
