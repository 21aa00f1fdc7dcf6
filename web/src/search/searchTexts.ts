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

const MODE_KEYS: Readonly<Record<string, TranslationKey>> = {
  fast: 'status.inference.modeFast',
  expert: 'status.inference.modeExpert',
  research: 'status.inference.modeResearch',
  auto: 'status.inference.modeAuto',
};

/** Phases whose line reads with the detail, and without it. */
const PHASE_KEYS: Readonly<
  Record<string, { key: TranslationKey; generic: TranslationKey; param?: string }>
> = {
  search_query: {
    key: 'status.inference.searchQuery',
    generic: 'status.inference.searchQueryGeneric',
  },
  fetch_page: { key: 'status.inference.fetchPage', generic: 'status.inference.fetchPageGeneric' },
  fetch_url: { key: 'status.inference.fetchUrl', generic: 'status.inference.fetchUrlGeneric' },
  process_pages: {
    key: 'status.inference.processPages',
    generic: 'status.inference.processPages',
  },
  thinking: { key: 'status.inference.thinking', generic: 'status.inference.thinking' },
  streaming: { key: 'status.inference.streaming', generic: 'status.inference.streaming' },
  agent_plan: { key: 'status.agent.plan', generic: 'status.agent.plan' },
  agent_worker: { key: 'status.agent.worker', generic: 'status.agent.workerGeneric' },
  agent_synthesize: { key: 'status.agent.synthesize', generic: 'status.agent.synthesize' },
  edit_image: { key: 'imageEdit.status.step', generic: 'imageEdit.status.stepGeneric' },
  edit_image_save: {
    key: 'imageEdit.status.saving',
    generic: 'imageEdit.status.savingGeneric',
    param: 'fileName',
  },
  edit_image_done: {
    key: 'imageEdit.status.done',
    generic: 'imageEdit.status.doneGeneric',
    param: 'fileName',
  },
};

/** The status line of a search or team progress event; null for a phase the line does not show. */
export function progressStatusText(
  event: { phase: string; detail?: string },
  t: (key: TranslationKey, params?: TranslationParams) => string,
): string | null {
  const detail = event.detail?.trim() ?? '';
  if (event.phase === 'mode') {
    const mode = MODE_KEYS[detail.toLowerCase()];
    return t('status.inference.mode', { mode: mode ? t(mode) : detail });
  }
  const keys = Object.prototype.hasOwnProperty.call(PHASE_KEYS, event.phase)
    ? PHASE_KEYS[event.phase]!
    : null;
  if (!keys) return null;
  if (detail === '') return t(keys.generic);
  return t(keys.key, { [keys.param ?? 'detail']: detail });
}
