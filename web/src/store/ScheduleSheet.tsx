// PLACEHOLDER: the scheduled-task sheet lands with the local data store.
import { Sheet, SheetContent, SheetTitle } from '@/kit/Sheet';
import { PlaceholderNotice } from '@/kit/PlaceholderNotice';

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
  return (
    <Sheet open={open} onOpenChange={onOpenChange}>
      <SheetContent aria-describedby={undefined}>
        <SheetTitle>Schedule</SheetTitle>
        <PlaceholderNotice name={`ScheduleSheet ${chatId ?? ''}`} />
      </SheetContent>
    </Sheet>
  );
}
