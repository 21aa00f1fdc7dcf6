// Settings → Inference → On this device: the choice between a local model server and the
// confidential hosted engines, the local server's status and its address.
import { Cpu, RefreshCw } from 'lucide-react';
import { useEffect, useId, useState } from 'react';
import { useChat, type LocalInferenceAvailability } from '@/chat/ChatContext';
import { Button } from '@/kit/Button';
import { mergeClassNames } from '@/kit/mergeClassNames';
import { useLocale } from '@/locales/LocaleContext';
import { get_search_settings, subscribe_search_settings } from '@/search/searchSettings';
import { ChatApiBaseUrlSection } from './ChatApiBaseUrlSection';
import { SettingsHint } from './settingsBlocks';

const WELL_KNOWN_SERVERS: readonly { baseUrl: string; label: string }[] = [
  { baseUrl: 'http://127.0.0.1:11434', label: 'Ollama' },
  { baseUrl: 'http://localhost:11434', label: 'Ollama' },
  { baseUrl: 'http://127.0.0.1:8000', label: 'vLLM' },
  { baseUrl: 'http://localhost:8000', label: 'vLLM' },
  { baseUrl: 'http://127.0.0.1:1234', label: 'LM Studio' },
  { baseUrl: 'http://localhost:1234', label: 'LM Studio' },
  { baseUrl: 'http://127.0.0.1:8080', label: 'llama.cpp server' },
  { baseUrl: 'http://localhost:8080', label: 'llama.cpp server' },
];

export function localServerLabel(availability: LocalInferenceAvailability): string {
  const base = availability.baseUrl ?? '';
  const known = WELL_KNOWN_SERVERS.find((server) => server.baseUrl === base);
  if (known) return known.label;
  try {
    return new URL(base).host || 'Local';
  } catch {
    return 'Local';
  }
}

/** Whether local mode's search asks for the user's own endpoint and none is set. */
export function localSearchNeedsClientAddress(): boolean {
  const local = get_search_settings('local');
  return local.mode !== 'off' && local.clientSearchUrl.trim() === '';
}

function useLocalSearchNeedsClientAddress(): boolean {
  const [needs, setNeeds] = useState(localSearchNeedsClientAddress);
  useEffect(() => subscribe_search_settings(() => setNeeds(localSearchNeedsClientAddress())), []);
  return needs;
}

export function LocalInferencePanel({
  active = true,
  id,
  className,
}: {
  active?: boolean;
  id?: string;
  className?: string;
}) {
  const { t } = useLocale();
  const chat = useChat();
  const name = useId();
  const [refreshing, setRefreshing] = useState(false);
  const hostedWeb = !chat.isDesktop && !chat.isNativeMobile;
  const confidential = hostedWeb || chat.confidentialModeEnabled;
  const localMode = !confidential && chat.localInferenceAvailable;
  const showModeChoice = !hostedWeb && chat.localInferenceAvailable;
  const searchNeedsClient = useLocalSearchNeedsClientAddress();
  const showSearchWarning = localMode && searchNeedsClient;
  const availability = chat.localInferenceAvailability;

  const refresh = async () => {
    setRefreshing(true);
    try {
      await chat.refreshLocalInferenceAvailability();
    } finally {
      setRefreshing(false);
    }
  };

  return (
    <div
      id={id}
      data-testid="local-inference-panel"
      className={mergeClassNames('flex flex-col gap-3 text-sm', className)}
    >
      <div className="flex items-start gap-2">
        <Cpu className="mt-0.5 h-5 w-5" aria-hidden="true" />
        <div>
          <h3 className="font-medium">{t('localInference.settings.title')}</h3>
          <SettingsHint>{t('localInference.settings.description')}</SettingsHint>
        </div>
      </div>

      {showModeChoice ? (
        <fieldset className="flex flex-col gap-2" role="radiogroup">
          <legend className="font-medium">{t('localInference.settings.modeLabel')}</legend>
          <label className="flex items-start gap-2">
            <input
              type="radio"
              name={name}
              checked={!confidential}
              onChange={() => {
                if (chat.localInferenceAvailable) chat.setConfidentialModeEnabled(false);
              }}
            />
            <span>
              {t('localInference.settings.modeLocal')}
              <SettingsHint>{t('localInference.settings.modeLocalHint')}</SettingsHint>
            </span>
          </label>
          <label className="flex items-start gap-2">
            <input
              type="radio"
              name={name}
              checked={confidential}
              disabled={!chat.confidentialCryptoReady}
              onChange={() => {
                chat.setConfidentialModeEnabled(true);
                chat.refreshConfidentialEngines();
              }}
            />
            <span>
              {t('localInference.settings.modeConfidential')}
              <SettingsHint>{t('localInference.settings.modeConfidentialHint')}</SettingsHint>
            </span>
          </label>
        </fieldset>
      ) : null}

      {showSearchWarning ? (
        <div
          role="status"
          className="flex flex-col gap-2 rounded-md border border-amber-500/40 bg-amber-500/10 p-2 text-xs"
        >
          <span>{t('localInference.settings.searchNeedsClient')}</span>
          <Button
            size="sm"
            variant="outline"
            onClick={() => chat.openSettingsFocus({ category: 'search', sub: 'providers' })}
          >
            {t('localInference.settings.configureSearch')}
          </Button>
        </div>
      ) : null}

      <div className="flex flex-col gap-1">
        <span className="font-medium">{t('localInference.settings.statusLabel')}</span>
        <p data-testid="local-inference-status">
          {chat.localInferenceAvailable && availability.baseUrl
            ? t('localInference.settings.statusConnected', {
                label: localServerLabel(availability),
                url: availability.baseUrl,
              })
            : t('localInference.settings.statusDisconnected')}
        </p>
        <Button
          size="sm"
          variant="outline"
          className="self-start"
          disabled={refreshing}
          onClick={() => void refresh()}
        >
          <RefreshCw className={refreshing ? 'animate-spin' : undefined} aria-hidden="true" />
          {refreshing
            ? t('localInference.settings.refreshing')
            : t('localInference.settings.refresh')}
        </Button>
      </div>

      <div className="flex flex-col gap-1">
        <h4 className="font-medium">{t('localInference.settings.serverUrlTitle')}</h4>
        <SettingsHint>{t('localInference.settings.serverUrlHint')}</SettingsHint>
        <ChatApiBaseUrlSection active={active} showCapSyncHint showLanHint={false} />
      </div>

      {!chat.localInferenceAvailable ? (
        <div className="flex flex-col gap-1">
          <h4 className="font-medium">{t('localInference.settings.setupTitle')}</h4>
          <ol className="list-decimal pl-5 text-xs text-muted-foreground">
            <li>{t('localInference.settings.setupStep1')}</li>
            <li>{t('localInference.settings.setupStep2')}</li>
          </ol>
        </div>
      ) : null}
    </div>
  );
}
