// How the trust pipeline talks to the gateway's confidential paths: the v1 base of a gateway,
// the version headers and bearer token of the signed-in session, and a fetch that tests replace.
import { kivRequestSession } from '@/chat/kivRequestSession';
import { resolveApiBase, toOpenAiV1Base } from '@/gateway/apiBase';

export type TrustFetch = (input: string, init?: RequestInit) => Promise<Response>;

let trustFetch: TrustFetch | null = null;

/** Tests hand in their own fetch; null restores the page's. */
export function setTrustFetch(fetchImpl: TrustFetch | null): void {
  trustFetch = fetchImpl;
}

export function trustFetchImpl(): TrustFetch {
  return trustFetch ?? ((input, init) => fetch(input, init));
}

/** The gateway's "/v1" base without trailing slashes; a blank base means the page's own. */
export function normalisedV1Base(gatewayBaseUrl: string): string {
  const base = gatewayBaseUrl.trim() === '' ? resolveApiBase() : gatewayBaseUrl.trim();
  return toOpenAiV1Base(base).replace(/\/+$/, '');
}

export function engineUrl(gatewayBaseUrl: string, engineId: string, leaf: string): string {
  return `${normalisedV1Base(gatewayBaseUrl)}/kiv/engines/${encodeURIComponent(engineId)}/${leaf}`;
}

/** Version headers, the given ones, and the bearer token when the session has one. */
export async function gatewayHeaders(
  extra: Record<string, string>,
): Promise<Record<string, string>> {
  const session = kivRequestSession();
  const headers: Record<string, string> = { ...session.clientVersionHeaders(), ...extra };
  const token = await session.accessToken();
  if (token) headers.Authorization = `Bearer ${token}`;
  return headers;
}

export function describeFetchFailure(what: string, error: unknown): string {
  const text = error instanceof Error ? error.message : String(error);
  return `${what}: ${text}`;
}
