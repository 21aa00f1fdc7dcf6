import { describe, expect, it } from 'vitest';
import { en } from '../locales/en';
import { translate } from '../locales/i18n';
import {
  progressStatusText,
  searchDoneText,
  searchPresetIds,
  searchPresetKeys,
  urlFetchErrorText,
} from './searchTexts';

describe('urlFetchErrorText', () => {
  it.each([
    ['url_not_allowed', 'This URL is not allowed (private network or unsupported)'],
    ['video_not_supported', 'Video links are not supported yet'],
    ['presentation_not_supported', 'Presentation files (PPT) are not supported yet'],
    ['empty_content', 'No readable text was found at this URL'],
    ['no_bytes', 'No readable text was found at this URL'],
    ['empty_response', 'No readable text was found at this URL'],
    ['direct_fetch_failed', 'Could not reach this URL from your device (network or site policy)'],
    ['device_blocked', 'Could not reach this URL from your device (network or site policy)'],
    [
      'cors_blocked',
      'Your browser blocked cross-origin access — sign in to fetch via Quorvel, or use the desktop app',
    ],
    ['timeout', 'Timed out while fetching this URL from your device'],
    ['response_too_large', 'This URL returned a response that is too large'],
    ['redirect_blocked', 'Too many redirects or an invalid redirect while fetching this URL'],
    ['gateway_fetch_failed', 'Gateway could not fetch this URL'],
    ['http_401', 'This page requires sign-in or permission we cannot use'],
    ['http_403', 'This page requires sign-in or permission we cannot use'],
    ['http_404', 'Page not found (404)'],
    ['http_500', 'HTTP error 500'],
    ['http_429', 'HTTP error 429'],
    ['http_', 'HTTP error '],
    ['something_else', translate('en', 'urlFetch.error.generic')],
    ['constructor', translate('en', 'urlFetch.error.generic')],
    ['', translate('en', 'urlFetch.error.generic')],
    [null, translate('en', 'urlFetch.error.generic')],
  ])('%s → %s', (code, text) => {
    const { key, params } = urlFetchErrorText(code);
    expect(translate('en', key, params)).toBe(text);
  });
});

describe('searchPresetKeys', () => {
  it.each(searchPresetIds)('%s has a label and a description', (id) => {
    const { label, desc } = searchPresetKeys(id);
    expect(en).toHaveProperty([label]);
    expect(en).toHaveProperty([desc]);
  });
});

describe('searchDoneText', () => {
  it.each([
    [undefined, 'status.search.done', undefined],
    [null, 'status.search.done', undefined],
    [0, 'status.search.doneNone', undefined],
    [1, 'status.search.doneCount', 'Fetched 1 search result.'],
    [2, 'status.search.doneCountPlural', 'Fetched 2 search results.'],
    [10, 'status.search.doneCountPlural', 'Fetched 10 search results.'],
  ])('%s → %s', (count, expectedKey, text) => {
    const { key, params } = searchDoneText(count);
    expect(key).toBe(expectedKey);
    if (text) expect(translate('en', key, params)).toBe(text);
  });
});

describe('progressStatusText', () => {
  it.each([
    [{ phase: 'mode', detail: 'research' }, 'en', 'Using Research search'],
    [{ phase: 'search_query', detail: 'tide tables' }, 'en', 'Searching web for «tide tables»…'],
    [{ phase: 'search_query', detail: '  ' }, 'en', 'Searching the web…'],
    [{ phase: 'edit_image_save', detail: 'cat-edited.png' }, 'en', 'Saving cat-edited.png…'],
    [{ phase: 'agent_worker' }, 'en', 'Team member working…'],
    [
      { phase: 'fetch_page', detail: 'Tides' },
      'zh-CN',
      translate('zh-CN', 'status.inference.fetchPage', { detail: 'Tides' }),
    ],
    [{ phase: 'trailer' }, 'en', null],
  ] as const)('%o in %s', (event, locale, text) => {
    expect(progressStatusText(event, (key, params) => translate(locale, key, params))).toBe(text);
  });
});
