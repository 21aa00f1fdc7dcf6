// The gateway's list of confidential engines, with the signed-in session's token; a refused
// session is refreshed once and the list asked for again.
import { ChatUnauthorizedError, isUnauthorizedError, refreshSessionTokens } from '@/auth/session';
import { isHostedSessionActive } from '@/auth/tokenStorage';
import { kivRequestSession } from '@/channel/kivRequestSession';
import { logDiagnostic } from '@/diagnostics/diagnosticsLog';
import { isHostedWeb } from '@/shell/platform';
import type { EngineListEntry } from './engineTrustRecords';
import { normalisedV1Base, trustRequest } from './trustHttp';

function shortBody(text: string): string {
  const collapsed = text.replace(/\s+/g, ' ').trim();
  return collapsed.length > 120 ? `${collapsed.slice(0, 119)}…` : collapsed;
}

async function fetchEnginesOnce(gatewayBaseUrl: string): Promise<EngineListEntry[]> {
  const token = await kivRequestSession().accessToken();
  if (!token && !(isHostedWeb() && isHostedSessionActive())) {
    throw new ChatUnauthorizedError('Sign in to load confidential engines from the gateway.');
  }
  const headers: Record<string, string> = { Accept: 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  const url = `${normalisedV1Base(gatewayBaseUrl)}/kiv/engines`;
  const list = await trustRequest(
    url,
    { method: 'GET', headers, credentials: 'include' },
    async (response): Promise<unknown> => {
      if (!response.ok) {
        logDiagnostic('warn', 'kiv engines fetch failed', `${url} HTTP ${response.status}`);
        if (response.status === 401) throw new ChatUnauthorizedError();
        let body = '';
        try {
          body = shortBody(await response.text());
        } catch {
          body = '';
        }
        throw new Error(
          body === '' ? `HTTP ${response.status}` : `HTTP ${response.status}: ${body}`,
        );
      }
      return response.json().catch(() => null);
    },
  );
  if (!Array.isArray(list)) throw new Error('Unexpected engine list response');
  if (list.length === 0) logDiagnostic('warn', 'kiv engines empty');
  return list as EngineListEntry[];
}

/** The confidential engines of the gateway (the page's own gateway when the base is blank). */
export async function fetchConfidentialEngines(gatewayBaseUrl = ''): Promise<EngineListEntry[]> {
  try {
    return await fetchEnginesOnce(gatewayBaseUrl);
  } catch (error) {
    if (!isUnauthorizedError(error) || !(await refreshSessionTokens().catch(() => false)))
      throw error;
    return fetchEnginesOnce(gatewayBaseUrl);
  }
}
