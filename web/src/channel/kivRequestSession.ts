// The signed-in session as the gateway's confidential paths see it (the access token, the CSRF
// token and the client's version headers), and the gateway addresses those paths hang off.
import { ensureFreshAccessToken } from '@/auth/session';
import { getStoredAccessToken, readCsrfTokenFromDocument } from '@/auth/tokenStorage';
import { clientVersionRequestHeaders } from '@/gateway/clientVersion';

/** Where the request's headers beyond its content type come from (the signed-in session);
 * replaceable for tests that drive the request without a signed-in page. */
export interface KivRequestSession {
  clientVersionHeaders(): Record<string, string>;
  accessToken(): Promise<string | null>;
  csrfToken(): string | null;
}

const storedSession: KivRequestSession = {
  clientVersionHeaders: clientVersionRequestHeaders,
  // A token that expires within five minutes is refreshed before it is read.
  accessToken: async () => {
    await ensureFreshAccessToken();
    return getStoredAccessToken();
  },
  csrfToken: () => readCsrfTokenFromDocument(),
};

let requestSession: KivRequestSession = storedSession;

/** The sign-in session installs its token refresh and version headers here. */
export function setKivRequestSession(session: KivRequestSession | null): void {
  requestSession = session ?? storedSession;
}

/** The session whose token and version headers the gateway's confidential paths carry. */
export function kivRequestSession(): KivRequestSession {
  return requestSession;
}

export function v1Base(apiBase: string): string {
  const trimmed = apiBase.trim().replace(/\/+$/, '');
  return trimmed.endsWith('/v1') ? trimmed : `${trimmed}/v1`;
}

export function gatewayBaseOf(apiBase: string): string {
  return apiBase.trim().replace(/\/+$/, '').replace(/\/v1$/, '');
}
