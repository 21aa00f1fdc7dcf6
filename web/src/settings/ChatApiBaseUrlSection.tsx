// The address of a self-hosted model server: edited, checked, probed and saved.
import { useEffect, useState } from 'react';
import { getStoredRegionalApiBaseUrl } from '@/auth/tokenStorage';
import { useChat } from '@/chat/ChatContext';
import { probeLocalModelServer } from '@/chat/localModelProbe';
import { Button } from '@/kit/Button';
import { Input } from '@/kit/Input';
import { useLocale } from '@/locales/LocaleContext';
import {
  checkLocalChatApiUrl,
  DEFAULT_LOCAL_CHAT_API_URL,
  normalizeChatApiBaseUrl,
  readChatApiBaseUrlOverride,
  writeChatApiBaseUrlOverride,
} from './chatApiAddress';
import { SettingsError, SettingsHint } from './settingsBlocks';

/** Words of errors that belong to hosted chat, not to the local server's address. */
const HOSTED_ERROR_WORDS = ['hosted chat', 'kiv engine', 'kiv only', 'confidential engine'];
export const MOBILE_SYNC_COMMAND = 'npx cap sync';

export function isLocalChatApiError(text: string | null | undefined): text is string {
  if (!text) return false;
  const lower = text.toLowerCase();
  return !HOSTED_ERROR_WORDS.some((word) => lower.includes(word));
}

function activeChatAddress(): string {
  return (
    getStoredRegionalApiBaseUrl() ?? readChatApiBaseUrlOverride() ?? DEFAULT_LOCAL_CHAT_API_URL
  );
}

export function ChatApiBaseUrlSection({
  active = true,
  showActiveUrl = false,
  showLanHint = true,
  showCapSyncHint = false,
  id,
}: {
  active?: boolean;
  showActiveUrl?: boolean;
  showLanHint?: boolean;
  showCapSyncHint?: boolean;
  id?: string;
}) {
  const { t } = useLocale();
  const chat = useChat();
  const [field, setField] = useState(() => readChatApiBaseUrlOverride() ?? '');
  const [message, setMessage] = useState('');
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!active) return;
    setField(readChatApiBaseUrlOverride() ?? '');
    setMessage('');
  }, [active]);

  const save = async () => {
    const normalized = normalizeChatApiBaseUrl(field);
    if (!normalized) {
      setMessage(t('settings.chatApiInvalidUrl'));
      return;
    }
    const check = checkLocalChatApiUrl(normalized);
    if (!check.ok) {
      setMessage(
        t(
          check.reason === 'remote_host_not_allowed'
            ? 'settings.chatApiRemoteBlocked'
            : 'settings.chatApiInvalidUrl',
        ),
      );
      return;
    }
    setBusy(true);
    try {
      if (!(await probeLocalModelServer(check.url))) {
        setMessage(t('settings.chatApiUnreachable'));
        return;
      }
      writeChatApiBaseUrlOverride(check.url);
      setField(check.url);
      setMessage('');
      await chat.refreshLocalInferenceAvailability();
      chat.refreshChatModels();
    } finally {
      setBusy(false);
    }
  };

  const reset = () => {
    writeChatApiBaseUrlOverride(null);
    setField('');
    setMessage('');
    void chat.refreshLocalInferenceAvailability();
    chat.refreshChatModels();
  };

  return (
    <div className="flex flex-col gap-2 text-sm" id={id} data-testid="chat-api-base-url">
      {showActiveUrl ? (
        <p className="text-xs">
          {t('settings.chatApiActiveUrl')}{' '}
          <code className="break-all font-mono">{activeChatAddress()}</code>
        </p>
      ) : null}
      <label className="flex flex-col gap-1">
        <span>{t('localInference.settings.serverUrlLabel')}</span>
        <Input
          data-testid="chat-api-input"
          className="font-mono"
          placeholder={DEFAULT_LOCAL_CHAT_API_URL}
          autoCapitalize="off"
          autoCorrect="off"
          spellCheck={false}
          value={field}
          onChange={(e) => {
            setField(e.target.value);
            setMessage('');
          }}
        />
      </label>
      <div className="flex flex-wrap gap-2">
        <Button data-testid="chat-api-save" disabled={busy} onClick={() => void save()}>
          {busy ? t('settings.chatApiVerifying') : t('settings.chatApiSaveReload')}
        </Button>
        <Button variant="outline" onClick={reset}>
          {t('localInference.settings.resetAutoDetect')}
        </Button>
      </div>
      {showLanHint ? <SettingsHint>{t('localInference.settings.lanHint')}</SettingsHint> : null}
      {showCapSyncHint && chat.isNativeMobile ? (
        <SettingsHint>
          {t('settings.chatApiCapSyncHint')}{' '}
          <code className="font-mono">{MOBILE_SYNC_COMMAND}</code>
        </SettingsHint>
      ) : null}
      {message ? <SettingsError testId="chat-api-error">{message}</SettingsError> : null}
      {isLocalChatApiError(chat.chatApiError) ? (
        <p className="rounded-md border border-amber-500/40 bg-amber-500/10 px-2 py-1 text-xs text-amber-700 dark:text-amber-300">
          {chat.chatApiError}
        </p>
      ) : null}
    </div>
  );
}
