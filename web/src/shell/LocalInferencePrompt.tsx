// The bottom sheet that offers a local model server once it becomes reachable on this device.
import { Cpu, ShieldCheck } from 'lucide-react';
import { useChat } from '@/chat/ChatContext';
import { Button } from '@/kit/Button';
import { Sheet, SheetContent, SheetDescription, SheetTitle } from '@/kit/Sheet';
import { useLocale } from '@/locales/LocaleContext';
import { localEndpointLabel, markLocalInferencePromptSeen } from './localInferenceOffer';

export function LocalInferencePrompt({
  open,
  onClose,
  onOpenSettings,
}: {
  open: boolean;
  onClose: () => void;
  onOpenSettings: () => void;
}) {
  const { t } = useLocale();
  const chat = useChat();
  const answer = (then: () => void) => {
    markLocalInferencePromptSeen();
    onClose();
    then();
  };

  return (
    <Sheet open={open} onOpenChange={(next) => !next && answer(() => undefined)}>
      <SheetContent side="bottom" data-testid="local-inference-prompt" className="gap-3">
        <SheetTitle>{t('localInference.discovery.title')}</SheetTitle>
        <SheetDescription>
          {t('localInference.discovery.subtitle', {
            label: localEndpointLabel(chat.localInferenceAvailability),
          })}
        </SheetDescription>
        <div className="grid gap-2 sm:grid-cols-2">
          <div className="rounded-md border p-3 text-sm">
            <p className="flex items-center gap-2 font-medium">
              <Cpu className="h-4 w-4" aria-hidden="true" />
              {t('localInference.discovery.localTitle')}
            </p>
            <p className="text-muted-foreground">{t('localInference.discovery.localBody')}</p>
          </div>
          <div className="rounded-md border p-3 text-sm">
            <p className="flex items-center gap-2 font-medium">
              <ShieldCheck className="h-4 w-4" aria-hidden="true" />
              {t('localInference.discovery.confidentialTitle')}
            </p>
            <p className="text-muted-foreground">
              {t('localInference.discovery.confidentialBody')}
            </p>
          </div>
        </div>
        <p className="text-xs text-muted-foreground">{t('localInference.discovery.footer')}</p>
        <div className="flex flex-wrap gap-2">
          <Button
            variant="brand"
            data-testid="local-prompt-use-local"
            onClick={() => answer(() => chat.setConfidentialModeEnabled(false))}
          >
            {t('localInference.discovery.useLocal')}
          </Button>
          <Button
            variant="outline"
            data-testid="local-prompt-stay"
            onClick={() =>
              answer(() => {
                chat.setConfidentialModeEnabled(true);
                chat.refreshConfidentialEngines();
              })
            }
          >
            {t('localInference.discovery.stayConfidential')}
          </Button>
          <Button variant="ghost" onClick={() => answer(onOpenSettings)}>
            {t('localInference.discovery.openSettings')}
          </Button>
        </div>
      </SheetContent>
    </Sheet>
  );
}
