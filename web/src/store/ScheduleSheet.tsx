// PLACEHOLDER: the scheduled-task sheet lands with the local data store.
import { Sheet, SheetContent, SheetTitle } from '@/kit/Sheet';
import { PlaceholderNotice } from '@/kit/PlaceholderNotice';
import { useLocale } from '@/locales/LocaleContext';

export function ScheduleSheet({
  open,
  chatId,
  onOpenChange,
}: {
  open: boolean;
  chatId: string | null;
  onOpenChange: (open: boolean) => void;
  onTranscriptUpdated?: () => void;
}) {
  const { t } = useLocale();
  return (
    <Sheet open={open} onOpenChange={onOpenChange}>
      <SheetContent aria-describedby={undefined}>
        <SheetTitle>{t('chat.scheduleTask')}</SheetTitle>
        <PlaceholderNotice name={`ScheduleSheet ${chatId ?? ''}`} />
      </SheetContent>
    </Sheet>
  );
}
