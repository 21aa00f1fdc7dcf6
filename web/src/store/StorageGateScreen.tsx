// Keeps the application's screens closed until the chat data root is usable: a waiting text
// while it is looked up, a folder screen when none can be used.
import type { ReactNode } from 'react';
import { Button } from '@/kit/Button';
import { useLocale } from '@/locales/LocaleContext';
import { useChatStorage } from './ChatStorageContext';

export function StorageGateScreen({ children }: { children: ReactNode }) {
  const { t } = useLocale();
  const { desktopStorageGate, mobileStorageGate, chooseDesktopChatFolder } = useChatStorage();
  const gate = desktopStorageGate !== 'n/a' ? desktopStorageGate : mobileStorageGate;
  if (gate === 'n/a' || gate === 'ready') return <>{children}</>;
  if (gate === 'loading') {
    return (
      <div
        data-testid="storage-preparing"
        className="flex h-dvh items-center justify-center text-muted-foreground"
      >
        {t('storage.preparing')}
      </div>
    );
  }
  const desktop = desktopStorageGate !== 'n/a';
  return (
    <div
      data-testid="storage-gate"
      className="flex h-dvh flex-col items-center justify-center gap-4 p-6 text-center"
    >
      <h1 className="text-xl font-semibold">
        {t(desktop ? 'gate.desktopTitle' : 'gate.mobileTitle')}
      </h1>
      <p className="max-w-md text-muted-foreground">
        {t(desktop ? 'gate.desktopBody' : 'gate.mobileBody')}
      </p>
      {desktop && (
        <Button data-testid="storage-gate-choose" onClick={() => void chooseDesktopChatFolder()}>
          {t('gate.desktopChoose')}
        </Button>
      )}
    </div>
  );
}
