// Research admission before a research reply with web tools, and the texts of the search
// quota refusals.
import { getStoredAccessToken, readCsrfTokenFromDocument } from '@/auth/tokenStorage';
import type { TranslationKey } from '@/locales/en';
import type { TranslationParams } from '@/locales/i18n';
import { isHostedWeb } from '@/shell/platform';
import { gatewayUrl } from '../gatewayAuth';
import { isSearchQuotaCode, type SearchQuotaCode } from './orchestrator';

export type Translate = (key: TranslationKey, params?: TranslationParams) => string;

export type AdmissionResult =
  | { ok: true; skipped?: boolean; quota?: Record<string, unknown> }
  | {
      ok: false;
      status: number;
      error?: SearchQuotaCode;
      retryAfterMs?: number;
      quota?: Record<string, unknown>;
    };

export async function admit_research_search(options: {
  signal?: AbortSignal;
  fetchImpl?: typeof fetch;
}): Promise<AdmissionResult> {
  const fetchImpl = options.fetchImpl ?? ((input, init) => fetch(input, init));
  const token = getStoredAccessToken();
  if (!token && !isHostedWeb()) return { ok: true, skipped: true };
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  const csrf = readCsrfTokenFromDocument();
  if (csrf) headers['X-CSRF-Token'] = csrf;
  let response: Response;
  try {
    response = await fetchImpl(gatewayUrl('/api/search/admit'), {
      method: 'POST',
      headers,
      body: JSON.stringify({ mode: 'research' }),
      cache: 'no-store',
      credentials: 'include',
      signal: options.signal,
    });
  } catch (error) {
    if ((error as Error)?.name === 'AbortError') throw error;
    return { ok: true, skipped: true };
  }
  if (response.status === 404 || response.status === 405 || response.status >= 500)
    return { ok: true, skipped: true };
  let body: Record<string, unknown> = {};
  try {
    body = (await response.json()) as Record<string, unknown>;
  } catch {
    // an empty answer
  }
  const quota =
    typeof body.quota === 'object' && body.quota !== null
      ? (body.quota as Record<string, unknown>)
      : undefined;
  if (response.ok) return { ok: true, ...(quota ? { quota } : {}) };
  if ((response.status === 403 || response.status === 429) && isSearchQuotaCode(body.error))
    return {
      ok: false,
      status: response.status,
      error: body.error,
      retryAfterMs: typeof body.retryAfterMs === 'number' ? body.retryAfterMs : undefined,
      quota,
    };
  return { ok: false, status: response.status };
}

function cut(text: string, limit = 480): string {
  return text.length > limit ? text.slice(0, limit) : text;
}

export function search_quota_alert(
  code: string | undefined,
  t: Translate,
  options: { retryAfterMs?: number; quota?: Record<string, unknown> } = {},
): { title: string; body: string } {
  const retry = options.retryAfterMs ?? 0;
  const hours = retry > 0 ? Math.max(1, Math.ceil(retry / 3_600_000)) : undefined;
  switch (code) {
    case 'expert_quota_exceeded':
      return {
        title: t('alert.expertQuotaTitle'),
        body: cut(hours ? t('alert.expertQuotaBodyRetry', { hours }) : t('alert.expertQuotaBody')),
      };
    case 'standard_search_not_allowed':
      return {
        title: t('alert.expertQuotaTitle'),
        body: cut(t('alert.standardSearchNotAllowedBody')),
      };
    case 'research_not_allowed':
      return {
        title: t('alert.researchNotAllowedTitle'),
        body: cut(t('alert.researchNotAllowedBody')),
      };
    default: {
      const credits = Number(options.quota?.researchPackCredits);
      const body =
        Number.isFinite(credits) && credits > 0
          ? t('alert.researchQuotaBodyWithPack', { packCredits: credits, hours: hours ?? 24 })
          : t('alert.researchQuotaBody', hours ? { hours } : undefined);
      return { title: t('alert.researchQuotaTitle'), body: cut(body) };
    }
  }
}
