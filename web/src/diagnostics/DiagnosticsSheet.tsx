import { ScrollText } from 'lucide-react';
import { useEffect, useState } from 'react';
import { Button } from '@/kit/Button';
import { copyTextToClipboard } from '@/kit/sharedFunctions';
import { ScrollArea } from '@/kit/ScrollArea';
import { Sheet, SheetContent, SheetDescription, SheetHeader, SheetTitle } from '@/kit/Sheet';
import { useLocale } from '@/locales/LocaleContext';
import { isDesktopShell } from '@/shell/platform';
import { DeveloperTraceSwitch } from './DeveloperTraceSwitch';
import { SecretStorageNotice } from './SecretStorageNotice';
import {
  clearDiagnosticsLog,
  downloadDiagnosticsLogFile,
  getDiagnosticsLogText,
} from './diagnosticsExport';

export function DiagnosticsSheet({
  open,
  onOpenChange,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}) {
  const { t } = useLocale();
  const [text, setText] = useState('');

  // The text is taken when the sheet opens; entries recorded meanwhile show at the next opening.
  useEffect(() => {
    if (open) setText(getDiagnosticsLogText());
  }, [open]);

  const shown = text || t('diagnostics.empty');
  return (
    <Sheet open={open} onOpenChange={onOpenChange}>
      <SheetContent side="right" data-testid="diagnostics-sheet" className="flex flex-col">
        <SheetHeader>
          <SheetTitle className="flex items-center gap-2">
            <ScrollText className="h-5 w-5" aria-hidden="true" />
            {t('diagnostics.title')}
          </SheetTitle>
          <SheetDescription>
            {isDesktopShell() ? t('diagnostics.bodyDesktop') : t('diagnostics.bodyWeb')}
          </SheetDescription>
        </SheetHeader>
        <SecretStorageNotice testId="diagnostics-secret-storage" />
        <div className="flex flex-wrap gap-2">
          <Button variant="outline" size="sm" onClick={() => void copyTextToClipboard(shown)}>
            {t('diagnostics.copy')}
          </Button>
          <Button
            variant="outline"
            size="sm"
            data-testid="diagnostics-save"
            onClick={() => void downloadDiagnosticsLogFile()}
          >
            {t('diagnostics.saveFile')}
          </Button>
          <Button
            variant="destructive"
            size="sm"
            onClick={() => {
              clearDiagnosticsLog();
              setText(getDiagnosticsLogText());
            }}
          >
            {t('diagnostics.clear')}
          </Button>
        </div>
        <DeveloperTraceSwitch />
        <ScrollArea className="min-h-0 flex-1 rounded-md border">
          <pre
            data-testid="diagnostics-text"
            className="whitespace-pre-wrap break-words p-3 font-mono text-xs"
          >
            {shown}
          </pre>
        </ScrollArea>
      </SheetContent>
    </Sheet>
  );
}
