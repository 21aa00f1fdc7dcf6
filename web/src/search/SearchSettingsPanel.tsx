// Settings → Web search: the overview panel (mode, default depth, consent, cache and rate
// limit, saved at once) and the providers panel (client endpoint, preset, templates, key and
// the gateway search service, kept in a draft until saved).
import { useEffect, useMemo, useState } from 'react';
import { Button } from '@/kit/Button';
import { Input } from '@/kit/Input';
import type { TranslationKey } from '@/locales/en';
import { useLocale } from '@/locales/LocaleContext';
import { isDesktopShell, isNativeMobile } from '@/shell/platform';
import { run_client_search } from './searchProviders';
import {
  effective_search_settings,
  reset_search_settings,
  save_search_settings,
  subscribe_search_settings,
  type SearchPlatform,
  type SearchSettings,
} from './searchSettings';
import { detect_search_preset, SEARCH_PRESETS } from './searchTemplates';
import { check_client_search_url } from './urlGuard';
import { searchPresetKeys } from './searchTexts';

export interface SearchSettingsPanelProps {
  sheetOpen: boolean;
  panel: 'overview' | 'providers';
  localInference?: boolean;
  researchSearchAllowed?: boolean;
}

const selectClass =
  'h-9 w-full rounded-md border border-input bg-background px-2 text-sm focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring';
const areaClass =
  'min-h-[4rem] w-full rounded-md border border-input bg-transparent px-3 py-2 font-mono text-xs focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring';

function urlWarningKey(reason: string): TranslationKey {
  if (reason === 'blocked_host') return 'search.clientUrlBlockedLan';
  if (reason === 'empty') return 'search.clientUrlEmpty';
  return 'search.clientUrlInvalid';
}

export function SearchSettingsPanel({
  sheetOpen,
  panel,
  localInference = false,
  researchSearchAllowed = true,
}: SearchSettingsPanelProps) {
  const { t } = useLocale();
  const platform: SearchPlatform = useMemo(
    () => ({ isDesktop: isDesktopShell(), isNativeMobile: isNativeMobile(), localInference }),
    [localInference],
  );
  const hostedWeb = !platform.isDesktop && !platform.isNativeMobile;
  const [settings, setSettings] = useState<SearchSettings>(() =>
    effective_search_settings(platform),
  );
  const [draft, setDraft] = useState<SearchSettings>(settings);
  const [notice, setNotice] = useState<string | null>(null);
  const [test, setTest] = useState<{ busy: boolean; text: string | null }>({
    busy: false,
    text: null,
  });

  useEffect(() => {
    if (!sheetOpen) return;
    const fresh = effective_search_settings(platform);
    setSettings(fresh);
    setDraft(fresh);
  }, [sheetOpen, platform]);

  useEffect(
    () => subscribe_search_settings(() => setSettings(effective_search_settings(platform))),
    [platform],
  );

  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => setNotice(null), 2500);
    return () => clearTimeout(timer);
  }, [notice]);

  const saveNow = (patch: Partial<SearchSettings>) => {
    const stored = save_search_settings(patch, platform);
    setSettings(effective_search_settings(platform));
    setDraft((d) => ({ ...d, ...patch, mode: stored.mode }));
  };
  const edit = (patch: Partial<SearchSettings>) => setDraft((d) => ({ ...d, ...patch }));

  const shownMode = localInference && settings.mode === 'server' ? 'client' : settings.mode;
  const urlCheck = check_client_search_url(draft.clientSearchUrl, draft.clientSearchHttpMethod);
  const preset = detect_search_preset(draft);

  const footer = (
    <div className="flex items-center gap-2">
      <Button
        data-testid="search-save"
        onClick={() => {
          const stored = save_search_settings(draft, platform);
          setSettings(effective_search_settings(platform));
          setDraft({ ...draft, mode: stored.mode });
          setNotice(t('search.saved'));
        }}
      >
        {t('search.save')}
      </Button>
      <Button
        variant="outline"
        data-testid="search-reset"
        onClick={() => {
          const fresh = reset_search_settings(platform);
          setSettings(fresh);
          setDraft(fresh);
          setNotice(t('search.resetDone'));
        }}
      >
        {t('search.reset')}
      </Button>
      {notice ? (
        <span role="status" className="text-xs text-muted-foreground" data-testid="search-notice">
          {notice}
        </span>
      ) : null}
    </div>
  );

  if (panel === 'providers' && !hostedWeb) {
    return (
      <section className="flex flex-col gap-3 text-sm" data-testid="search-providers">
        <h3 className="font-medium">{t('search.endpointsTitle')}</h3>
        <p className="text-xs text-muted-foreground">{t('search.endpointsIntro')}</p>
        <label className="flex flex-col gap-1">
          <span>{t('search.providerDefaults')}</span>
          <select
            data-testid="search-preset"
            className={selectClass}
            value={preset}
            onChange={(e) => {
              const id = e.target.value as keyof typeof SEARCH_PRESETS | 'custom';
              if (id !== 'custom') edit({ ...SEARCH_PRESETS[id] });
            }}
          >
            <option value="custom">{t(searchPresetKeys('custom').label)}</option>
            <option value="brave">{t(searchPresetKeys('brave').label)}</option>
            {preset === 'brave_dev_proxy' ? (
              <option value="brave_dev_proxy">
                {t(searchPresetKeys('brave_dev_proxy').label)}
              </option>
            ) : null}
          </select>
        </label>
        <label className="flex flex-col gap-1">
          <span>{t('search.httpMethod')}</span>
          <select
            data-testid="search-method"
            className={selectClass}
            value={draft.clientSearchHttpMethod}
            onChange={(e) =>
              edit({ clientSearchHttpMethod: e.target.value === 'GET' ? 'GET' : 'POST' })
            }
          >
            <option value="POST">{t('search.httpPost')}</option>
            <option value="GET">{t('search.httpGet')}</option>
          </select>
        </label>
        <label className="flex flex-col gap-1">
          <span>{t('search.clientUrl')}</span>
          <Input
            data-testid="search-client-url"
            value={draft.clientSearchUrl}
            placeholder={t('search.clientUrlPlaceholder')}
            onChange={(e) => edit({ clientSearchUrl: e.target.value })}
          />
          {!urlCheck.ok ? (
            <span className="text-xs text-destructive" data-testid="search-url-warning">
              {t(urlWarningKey(urlCheck.reason))}
            </span>
          ) : null}
        </label>
        <label className="flex flex-col gap-1">
          <span>{t('search.bodyTemplate')}</span>
          <textarea
            data-testid="search-body-template"
            className={areaClass}
            value={draft.clientSearchBodyTemplate}
            onChange={(e) => edit({ clientSearchBodyTemplate: e.target.value })}
          />
        </label>
        <label className="flex flex-col gap-1">
          <span>{t('search.extraHeaders')}</span>
          <textarea
            data-testid="search-headers"
            className={areaClass}
            value={draft.clientSearchHeadersJson}
            onChange={(e) => edit({ clientSearchHeadersJson: e.target.value })}
          />
        </label>
        <label className="flex flex-col gap-1">
          <span>{t('search.extraField')}</span>
          <Input
            value={draft.clientSearchAux}
            onChange={(e) => edit({ clientSearchAux: e.target.value })}
          />
        </label>
        <label className="flex flex-col gap-1">
          <span>{t('search.apiKey')}</span>
          <Input
            type="password"
            autoComplete="off"
            data-testid="search-api-key"
            value={draft.clientSearchApiKey}
            onChange={(e) => edit({ clientSearchApiKey: e.target.value })}
          />
        </label>
        <div className="flex items-center gap-2">
          <Button
            variant="outline"
            data-testid="search-test-client"
            disabled={test.busy || !urlCheck.ok}
            onClick={() => {
              setTest({ busy: true, text: null });
              run_client_search('Quorvel', draft).then(
                (hits) =>
                  setTest({ busy: false, text: t('search.testClientOk', { count: hits.length }) }),
                (error: unknown) =>
                  setTest({
                    busy: false,
                    text: t('search.testClientFail', {
                      error: error instanceof Error ? error.message : String(error),
                    }),
                  }),
              );
            }}
          >
            {test.busy ? t('search.testClientBusy') : t('search.testClient')}
          </Button>
          {test.text ? (
            <span className="text-xs" data-testid="search-test-result">
              {test.text}
            </span>
          ) : null}
        </div>
        {!localInference ? (
          <div className="flex flex-col gap-2">
            <h4 className="font-medium">{t('search.serverOrchestration')}</h4>
            <Input
              data-testid="search-orchestrator-url"
              placeholder={t('search.serverOrchestratorPlaceholder')}
              value={draft.serverOrchestratorUrl}
              onChange={(e) => edit({ serverOrchestratorUrl: e.target.value })}
            />
            <Input
              type="password"
              autoComplete="off"
              placeholder={t('search.serverAuthPlaceholder')}
              value={draft.serverOrchestratorAuthHeader}
              onChange={(e) => edit({ serverOrchestratorAuthHeader: e.target.value })}
            />
          </div>
        ) : null}
        {footer}
      </section>
    );
  }

  const researchDisabled = !researchSearchAllowed || localInference;
  return (
    <section className="flex flex-col gap-3 text-sm" data-testid="search-overview">
      <p className="text-xs text-muted-foreground">
        {t(hostedWeb ? 'search.hostedWebIntro' : 'search.overviewIntro')}
      </p>
      <label className="flex flex-col gap-1">
        <span>{t('search.executionMode')}</span>
        <select
          data-testid="search-mode"
          className={selectClass}
          value={shownMode}
          onChange={(e) => saveNow({ mode: e.target.value as SearchSettings['mode'] })}
        >
          <option value="off">{t('search.modeOff')}</option>
          {!hostedWeb ? <option value="client">{t('search.modeClient')}</option> : null}
          {!localInference ? <option value="server">{t('search.modeServer')}</option> : null}
        </select>
        {localInference ? (
          <span className="text-xs text-muted-foreground">{t('search.localModeClientOnly')}</span>
        ) : null}
      </label>
      <fieldset className="flex flex-col gap-1">
        <legend>{t('search.defaultNewThreads')}</legend>
        {(['expert', 'research'] as const).map((depth) => (
          <label key={depth} className="flex items-center gap-2">
            <input
              type="radio"
              name="search-depth"
              data-testid={`search-depth-${depth}`}
              checked={settings.searchExperienceDefault === depth}
              disabled={depth === 'research' && researchDisabled}
              onChange={() => saveNow({ searchExperienceDefault: depth })}
            />
            <span>
              {t(depth === 'expert' ? 'search.expExpert' : 'search.expResearch')}
              {depth === 'research' && researchDisabled
                ? ` ${t(localInference ? 'search.expResearchUnavailableLocal' : 'search.expResearchUnavailable')}`
                : ''}
            </span>
          </label>
        ))}
        <span className="text-xs text-muted-foreground">{t('search.defaultNewThreadsHint')}</span>
      </fieldset>
      <Button
        variant="outline"
        data-testid="search-apply-expert"
        onClick={() =>
          saveNow({
            searchExperienceDefault: 'expert',
            parallelQueryCount: 3,
            rewriteStrategy: 'heuristic_multi',
            maxSnippetChars: 420,
            maxInjectChars: 8000,
          })
        }
      >
        {t('search.applyExpert')}
      </Button>
      <p className="text-xs text-muted-foreground">{t('search.piiNotice')}</p>
      <label className="flex items-center gap-2">
        <input
          type="checkbox"
          checked={settings.decideToSearchEnabled}
          onChange={(e) => saveNow({ decideToSearchEnabled: e.target.checked })}
        />
        <span>{t('search.decideToSearch')}</span>
      </label>
      <label className="flex items-center gap-2">
        <input
          type="checkbox"
          data-testid="search-preview-queries"
          checked={settings.previewSearchQueriesBeforeRun}
          onChange={(e) => saveNow({ previewSearchQueriesBeforeRun: e.target.checked })}
        />
        <span>{t('search.previewSearchQueriesBeforeRun')}</span>
      </label>
      <label className="flex flex-col gap-1">
        <span>{t('search.rawPromptConsent')}</span>
        <select
          data-testid="search-consent"
          className={selectClass}
          value={settings.searchRawPromptConsent}
          onChange={(e) =>
            saveNow({
              searchRawPromptConsent: e.target.value as SearchSettings['searchRawPromptConsent'],
            })
          }
        >
          <option value="ask">{t('search.rawPromptConsentAsk')}</option>
          <option value="allow_redacted">{t('search.rawPromptConsentAllow')}</option>
          <option value="deny">{t('search.rawPromptConsentDeny')}</option>
        </select>
      </label>
      <label className="flex flex-col gap-1">
        <span>{t('search.cacheMinutes')}</span>
        <Input
          type="number"
          min={0.25}
          step={0.25}
          data-testid="search-cache-minutes"
          value={settings.cacheTtlMinutes}
          onChange={(e) => {
            const value = Number(e.target.value);
            if (e.target.value.trim() === '' || !Number.isFinite(value)) return;
            saveNow({ cacheTtlMinutes: Math.max(0.25, value) });
          }}
        />
      </label>
      <label className="flex flex-col gap-1">
        <span>{t('search.rateLimit')}</span>
        <Input
          type="number"
          min={1}
          data-testid="search-rate-limit"
          value={settings.rateLimitPerMinute}
          onChange={(e) => {
            const value = Math.floor(Number(e.target.value));
            if (!Number.isFinite(value) || value < 1) return;
            saveNow({ rateLimitPerMinute: value });
          }}
        />
      </label>
      <p className="text-xs text-muted-foreground">{t('search.serverModeHint')}</p>
      {footer}
    </section>
  );
}
