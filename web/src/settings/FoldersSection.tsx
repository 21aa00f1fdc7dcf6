// Settings → Folders: where this device keeps the chats, and changing it.
import { useState } from 'react';
import { useChat } from '@/chat/ChatContext';
import { Button } from '@/kit/Button';
import { useLocale } from '@/locales/LocaleContext';
import { describeInvokeError } from '@/shell/hostBridge';
import { SettingsBlock, SettingsError, SettingsHint } from './settingsBlocks';

export function FoldersSection() {
  const { t } = useLocale();
  const chat = useChat();
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const mobile = chat.isNativeMobile;
  const path = mobile ? chat.mobileChatDataPath : chat.desktopChatDataPath;

  const change = async () => {
    setError('');
    setBusy(true);
    try {
      await (mobile ? chat.chooseMobileChatFolder() : chat.chooseDesktopChatFolder());
    } catch (failure) {
      setError(describeInvokeError(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <SettingsBlock
      heading={t(mobile ? 'settings.foldersSynced' : 'settings.foldersConversations')}
      testId="settings-folders"
    >
      <SettingsHint>{t('settings.foldersDefaultHint')}</SettingsHint>
      <code
        data-testid="chat-data-path"
        className="break-all rounded-md border bg-muted px-2 py-1 font-mono text-xs"
      >
        {path || '—'}
      </code>
      <Button
        variant="outline"
        className="self-start"
        data-testid="folders-change"
        disabled={busy}
        onClick={() => void change()}
      >
        {t('settings.foldersChange')}
      </Button>
      {error ? <SettingsError testId="folders-error">{error}</SettingsError> : null}
    </SettingsBlock>
  );
}
