// Consent to send the (redacted) message as the search query, given per search endpoint,
// and the preparation of the queries of a pre-send search.
import { redact_search_text } from '../redaction';
import type { SearchSettings } from '../searchSettings';

export type ConsentAnswer = 'deny' | 'allow_once' | 'allow_always';

export interface ConsentRequest {
  endpointKey: string;
  endpointLabel: string;
  preview: string;
  reason: string;
  reasonDetail?: string;
  timeoutMs: number;
}

export type ConsentPrompt = (request: ConsentRequest) => Promise<ConsentAnswer>;

type EndpointSettings = Pick<
  SearchSettings,
  | 'mode'
  | 'serverOrchestratorUrl'
  | 'serverSearchUrl'
  | 'clientSearchHttpMethod'
  | 'clientSearchUrl'
  | 'clientSearchAux'
>;

export function search_endpoint_key(settings: EndpointSettings): string {
  if (settings.mode === 'server')
    return `server::${settings.serverOrchestratorUrl.trim() || 'default-orchestrator'}::${settings.serverSearchUrl.trim() || 'gateway'}`;
  if (settings.mode === 'client')
    return `client::${settings.clientSearchHttpMethod}::${settings.clientSearchUrl.trim()}::${settings.clientSearchAux.trim()}`;
  return 'off';
}

function hostOrHead(url: string): string {
  try {
    return new URL(url).host;
  } catch {
    return url.slice(0, 48);
  }
}

export function search_endpoint_label(settings: EndpointSettings): string {
  if (settings.mode === 'server') {
    const url = settings.serverOrchestratorUrl.trim();
    return url ? hostOrHead(url) : 'Quorvel search server';
  }
  if (settings.mode === 'client') {
    const url = settings.clientSearchUrl.trim();
    return url ? hostOrHead(url) : 'configured search API';
  }
  return 'search';
}

export interface PreparedQueries {
  queries: string[];
  prepOk: boolean;
  usedRawFallback: boolean;
  skippedByConsent: boolean;
  reason?: string;
  settingsPatch?: Partial<SearchSettings>;
}

export async function prepare_search_queries(input: {
  userText: string;
  settings: SearchSettings;
  research: boolean;
  consentPrompt?: ConsentPrompt;
}): Promise<PreparedQueries> {
  const query = redact_search_text(input.userText.trim()).trim();
  const none = (reason: string, skippedByConsent = false): PreparedQueries => ({
    queries: [],
    prepOk: false,
    usedRawFallback: false,
    skippedByConsent,
    reason,
  });
  const withQuery = (settingsPatch?: Partial<SearchSettings>): PreparedQueries => ({
    queries: [query],
    prepOk: false,
    usedRawFallback: true,
    skippedByConsent: false,
    reason: 'legacy_prep_disabled',
    ...(settingsPatch ? { settingsPatch } : {}),
  });
  if (!query) return none('empty_user_message');
  const consent = input.settings.searchRawPromptConsent;
  if (input.settings.previewSearchQueriesBeforeRun)
    return consent === 'deny' ? none('raw_prompt_consent_denied', true) : withQuery();
  if (consent === 'deny') return none('raw_prompt_consent_denied', true);
  const endpointKey = search_endpoint_key(input.settings);
  // A standing "allow" holds only for the endpoint it was given for: a newly configured
  // endpoint is asked again.
  if (
    consent === 'allow_redacted' &&
    input.settings.searchRawPromptConsentEndpointKey === endpointKey
  )
    return withQuery();
  if (!input.consentPrompt) return none('raw_prompt_consent_denied', true);
  const answer = await input.consentPrompt({
    endpointKey,
    endpointLabel: search_endpoint_label(input.settings),
    preview: query,
    reason: 'legacy_prep_disabled',
    timeoutMs: input.research ? 45000 : 30000,
  });
  if (answer === 'allow_once') return withQuery();
  if (answer === 'allow_always')
    return withQuery({
      searchRawPromptConsent: 'allow_redacted',
      searchRawPromptConsentEndpointKey: endpointKey,
    });
  return none('raw_prompt_consent_denied', true);
}
