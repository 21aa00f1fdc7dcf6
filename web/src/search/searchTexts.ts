// Catalogue keys chosen from search and linked-document codes: the fetch failure of a link, the
// search presets and the progress line after a web search.
import type { TranslationKey } from '../locales/en';
import type { TranslationParams } from '../locales/i18n';

export interface KeyWithParams {
  key: TranslationKey;
  params?: TranslationParams;
}

const urlFetchCodeKeys: Readonly<Record<string, TranslationKey>> = {
  url_not_allowed: 'urlFetch.error.urlNotAllowed',
  video_not_supported: 'urlFetch.error.videoNotSupported',
  presentation_not_supported: 'urlFetch.error.presentationNotSupported',
  empty_content: 'urlFetch.error.emptyContent',
  no_bytes: 'urlFetch.error.emptyContent',
  empty_response: 'urlFetch.error.emptyContent',
  direct_fetch_failed: 'urlFetch.error.deviceBlocked',
  device_blocked: 'urlFetch.error.deviceBlocked',
  cors_blocked: 'urlFetch.error.corsBlocked',
  timeout: 'urlFetch.error.timeout',
  response_too_large: 'urlFetch.error.responseTooLarge',
  redirect_blocked: 'urlFetch.error.redirectBlocked',
  gateway_fetch_failed: 'urlFetch.error.gatewayFetchFailed',
  http_401: 'urlFetch.error.unauthorized',
  http_403: 'urlFetch.error.unauthorized',
  http_404: 'urlFetch.error.notFound',
};

/** The text of a linked-document fetch failure code; other "http_…" codes carry their status. */
export function urlFetchErrorText(code: string | null | undefined): KeyWithParams {
  if (code == null || code === '') return { key: 'urlFetch.error.generic' };
  if (Object.prototype.hasOwnProperty.call(urlFetchCodeKeys, code)) {
    return { key: urlFetchCodeKeys[code]! };
  }
  if (code.startsWith('http_')) {
    return { key: 'urlFetch.error.httpStatus', params: { status: code.slice('http_'.length) } };
  }
  return { key: 'urlFetch.error.generic' };
}

export const searchPresetIds = ['custom', 'brave_dev_proxy', 'brave'] as const;
export type SearchPresetId = (typeof searchPresetIds)[number];

export function searchPresetKeys(id: SearchPresetId): {
  label: TranslationKey;
  desc: TranslationKey;
} {
  return {
    label: `search.preset.${id}.label` as TranslationKey,
    desc: `search.preset.${id}.desc` as TranslationKey,
  };
}

/** The progress line after a web search: no count, none, one, or several results. */
export function searchDoneText(count?: number | null): KeyWithParams {
  if (count == null) return { key: 'status.search.done' };
  if (count === 0) return { key: 'status.search.doneNone' };
  if (count === 1) return { key: 'status.search.doneCount', params: { count } };
  return { key: 'status.search.doneCountPlural', params: { count } };
}
