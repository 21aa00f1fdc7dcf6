// The client search request built from the user's templates, and the presets.
import type { SearchSettings } from './searchSettings';

/** The text of a JSON string without its quotes. */
function jsonEscaped(value: string): string {
  return JSON.stringify(value).slice(1, -1);
}

export function expandGetUrl(
  template: string,
  query: string,
  apiKey: string,
  extra: string,
): string {
  return template
    .replaceAll('{{query}}', encodeURIComponent(query))
    .replaceAll('{{apiKey}}', encodeURIComponent(apiKey.trim()))
    .replaceAll('{{extra}}', encodeURIComponent(extra.trim()));
}

function expandSecrets(template: string, apiKey: string, extra: string): string {
  let out = template;
  const key = apiKey.trim();
  if (key) out = out.replaceAll('{{apiKey}}', jsonEscaped(key));
  return out.replaceAll('{{extra}}', jsonEscaped(extra.trim()));
}

export function expandHeaders(
  template: string,
  apiKey: string,
  extra: string,
): Record<string, string> {
  try {
    const parsed = JSON.parse(expandSecrets(template, apiKey, extra)) as unknown;
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return {};
    const out: Record<string, string> = {};
    for (const [name, value] of Object.entries(parsed)) {
      if (typeof value === 'string') out[name] = value;
    }
    return out;
  } catch {
    return {};
  }
}

/** The POST body; a body that is not JSON after expansion becomes {"q": query}. */
export function expandBody(template: string, query: string, apiKey: string, extra: string): string {
  const body = expandSecrets(template, apiKey, extra).replaceAll('{{query}}', jsonEscaped(query));
  try {
    JSON.parse(body);
    return body;
  } catch {
    return JSON.stringify({ q: query });
  }
}

export type SearchPresetValues = Pick<
  SearchSettings,
  | 'clientSearchHttpMethod'
  | 'clientSearchUrl'
  | 'clientSearchBodyTemplate'
  | 'clientSearchHeadersJson'
  | 'clientSearchAux'
>;

export const BRAVE_SEARCH_HOST = 'api.search.brave.com';

export const SEARCH_PRESETS: Readonly<Record<'brave' | 'brave_dev_proxy', SearchPresetValues>> = {
  brave: {
    clientSearchHttpMethod: 'GET',
    clientSearchUrl: `https://${BRAVE_SEARCH_HOST}/res/v1/web/search?q={{query}}&count=10&safesearch=moderate`,
    clientSearchBodyTemplate: '{}',
    clientSearchHeadersJson: '{"X-Subscription-Token":"{{apiKey}}","Accept":"application/json"}',
    clientSearchAux: '',
  },
  brave_dev_proxy: {
    clientSearchHttpMethod: 'GET',
    clientSearchUrl: '/api/brave-search?q={{query}}&count=10&safesearch=moderate',
    clientSearchBodyTemplate: '{}',
    clientSearchHeadersJson: '{}',
    clientSearchAux: '',
  },
};

function comparable(value: string): string {
  try {
    return JSON.stringify(JSON.parse(value));
  } catch {
    return value.trim();
  }
}

export function detect_search_preset(
  settings: SearchPresetValues,
): 'custom' | 'brave' | 'brave_dev_proxy' {
  for (const id of ['brave', 'brave_dev_proxy'] as const) {
    const preset = SEARCH_PRESETS[id];
    if (
      settings.clientSearchHttpMethod === preset.clientSearchHttpMethod &&
      settings.clientSearchUrl.trim() === preset.clientSearchUrl &&
      comparable(settings.clientSearchBodyTemplate) ===
        comparable(preset.clientSearchBodyTemplate) &&
      comparable(settings.clientSearchHeadersJson) === comparable(preset.clientSearchHeadersJson) &&
      settings.clientSearchAux.trim() === preset.clientSearchAux
    )
      return id;
  }
  return 'custom';
}
