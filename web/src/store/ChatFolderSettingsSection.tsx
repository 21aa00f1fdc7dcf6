// The settings section of the desktop chat folder: where chats are kept and a way to change it.
import { useState } from 'react';
import { Button } from '@/kit/Button';
import { useLocale } from '@/locales/LocaleContext';
import { useOptionalChatStorage } from './ChatStorageContext';

export function ChatFolderSettingsSection() {
  const { t } = useLocale();
  const storage = useOptionalChatStorage();
  const [error, setError] = useState<string | null>(null);
  if (!storage?.isDesktop) return null;
  const change = () => {
    setError(null);
    storage.chooseDesktopChatFolder().catch((e: unknown) => {
      setError(e instanceof Error ? e.message : String(e));
    });
  };
  return (
    <section className="flex flex-col gap-2 text-sm" data-testid="settings-chat-folder">
      <h3 className="font-medium">{t('settings.foldersConversations')}</h3>
      <p className="text-muted-foreground">{t('settings.foldersDefaultHint')}</p>
      <code
        data-testid="settings-chat-folder-path"
        className="break-all rounded bg-muted px-2 py-1"
      >
        {storage.desktopChatDataPath ?? '—'}
      </code>
      <Button variant="outline" data-testid="settings-chat-folder-change" onClick={change}>
        {t('settings.foldersChange')}
      </Button>
      {error && (
        <p role="alert" className="text-destructive">
          {error}
        </p>
      )}
    </section>
  );
}
