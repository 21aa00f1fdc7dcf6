// What the user is told about a search that ran before the request: a refused consent, a search
// that used queries and found nothing, a research run without sources, a quota or page-fetch
// problem. One table, first match per row; every matching row is shown.
import type { PreSendResult } from '@/search/pipeline/preSendSearch';
import type { TranslationKey } from '@/locales/en';
import type { TranslationParams } from '@/locales/i18n';

export interface SearchAlert {
  title: string;
  body: string;
}

type Translate = (key: TranslationKey, params?: TranslationParams) => string;

const ROWS: ((result: PreSendResult, research: boolean, t: Translate) => SearchAlert | null)[] = [
  (result) => result.quotaAlert ?? null,
  (result) => result.researchPageFetchAlert ?? null,
  (result, _research, t) =>
    result.skippedReason === 'raw_prompt_consent_denied'
      ? { title: t('alert.searchConsentDeniedTitle'), body: t('alert.searchConsentDeniedBody') }
      : null,
  (result, _research, t) => {
    const augmentation = result.augmentation;
    if (!augmentation || augmentation.queriesUsed.length === 0) return null;
    if (augmentation.hits.length > 0 || !augmentation.error) return null;
    return {
      title: t('alert.webSearchNoResultsTitle'),
      body: t('alert.webSearchNoResultsBody', { error: augmentation.error }),
    };
  },
  (result, research, t) => {
    // A research run that went out (not skipped, no quota refusal) and came back empty.
    if (!research || result.skippedReason !== undefined || result.quotaAlert) return null;
    if ((result.augmentation?.hits.length ?? 0) > 0) return null;
    return { title: t('search.researchNoSourcesTitle'), body: t('search.researchNoSourcesBody') };
  },
];

/** How long the request waits after the search: 120 ms after orchestrator markdown was
 *  injected, 150 ms after queries that found something, 110 ms after queries that found
 *  nothing; no wait when no query went out. */
export function searchPauseMs(result: PreSendResult): number {
  if (result.orchestratorMarkdownInjected) return 120;
  const augmentation = result.augmentation;
  if (!augmentation || augmentation.queriesUsed.length === 0) return 0;
  return augmentation.hits.length > 0 ? 150 : 110;
}

export function preSendSearchAlerts(
  result: PreSendResult,
  research: boolean,
  t: Translate,
): SearchAlert[] {
  return ROWS.map((row) => row(result, research, t)).filter((a): a is SearchAlert => a !== null);
}
