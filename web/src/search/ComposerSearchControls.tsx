// The composer's web search row, shown while search is not off: the chat's own search switch
// and depth, and the review of search terms before they leave (saved into the profile at once).
// While local inference is chosen and its endpoint is missing, a banner offers the set-up.
import { useState } from 'react';
import { useChatActions, useChatState } from '@/chat/state/ChatStateContext';
import { useThreadSearchEnabled, useThreadSearchExperience } from '@/chat/state/conversationsSlice';
import { researchSearchAllowed } from '@/gateway/serverConfig';
import { Button } from '@/kit/Button';
import { useLocale } from '@/locales/LocaleContext';
import { isDesktopShell, isNativeMobile } from '@/shell/platform';
import { save_search_settings } from './searchSettings';
import { useSearchSettings } from './useSearchSettings';

/** Dismissed until the page reloads. */
let localSetupDismissed = false;

export function LocalSearchSetupBanner({ localInference }: { localInference: boolean }) {
  const { t } = useLocale();
  const chat = useChatActions();
  const settings = useSearchSettings(true);
  const [dismissed, setDismissed] = useState(localSetupDismissed);
  if (!localInference || dismissed || settings.mode === 'off' || settings.clientSearchUrl.trim())
    return null;
  return (
    <div
      role="status"
      data-testid="search-local-setup"
      className="flex items-start gap-2 rounded-md border p-2 text-xs"
    >
      <div className="flex-1">
        <p className="font-medium">{t('search.localSetupTitle')}</p>
        <p className="text-muted-foreground">{t('search.localSetupBody')}</p>
      </div>
      <Button
        size="sm"
        variant="outline"
        onClick={() => chat.openSettingsFocus({ category: 'search', sub: 'providers' })}
      >
        {t('search.localSetupOpenEndpoints')}
      </Button>
      <Button
        size="sm"
        variant="ghost"
        aria-label={t('search.dismissFailureAlert')}
        onClick={() => {
          localSetupDismissed = true;
          setDismissed(true);
        }}
      >
        ×
      </Button>
    </div>
  );
}

export function ComposerSearchControls({ localInference = false }: { localInference?: boolean }) {
  const { t } = useLocale();
  const chat = useChatActions();
  const config = useChatState((state) => state.remoteAppConfig);
  const searchEnabled = useThreadSearchEnabled();
  const searchExperience = useThreadSearchExperience();
  const settings = useSearchSettings(localInference);
  if (settings.mode === 'off') return null;
  const researchAllowed = !localInference && !!config && researchSearchAllowed(config);
  const platform = {
    isDesktop: isDesktopShell(),
    isNativeMobile: isNativeMobile(),
    localInference,
  };

  return (
    <div
      data-testid="composer-search"
      aria-label={t('composer.webSearchAria')}
      className="flex flex-wrap items-center gap-3 text-xs"
    >
      <label className="flex items-center gap-1">
        <input
          type="checkbox"
          data-testid="composer-search-enabled"
          aria-label={t('composer.searchEnabledAria')}
          checked={searchEnabled}
          onChange={(event) => chat.setThreadSearchEnabled(event.target.checked)}
        />
        {t('composer.searchEnabled')}
      </label>
      {searchEnabled ? (
        <>
          <label className="flex items-center gap-1">
            {t('composer.searchDepth')}
            <select
              data-testid="composer-search-depth"
              value={searchExperience}
              onChange={(event) =>
                chat.setThreadSearchExperience(event.target.value as 'expert' | 'research')
              }
              className="rounded border bg-transparent px-1"
            >
              <option value="expert">{t('composer.searchExpert')}</option>
              <option value="research" disabled={!researchAllowed}>
                {t('composer.searchResearch')}
                {researchAllowed
                  ? ''
                  : t(
                      localInference
                        ? 'composer.searchResearchLocal'
                        : 'composer.searchResearchPro',
                    )}
              </option>
            </select>
          </label>
          <label className="flex items-center gap-1">
            <input
              type="checkbox"
              data-testid="composer-search-preview"
              checked={settings.previewSearchQueriesBeforeRun}
              onChange={(event) =>
                save_search_settings(
                  { previewSearchQueriesBeforeRun: event.target.checked },
                  platform,
                )
              }
            />
            {t('composer.previewSearchQueries')}
          </label>
        </>
      ) : (
        <span className="text-muted-foreground">{t('composer.searchDisabledHint')}</span>
      )}
    </div>
  );
}
