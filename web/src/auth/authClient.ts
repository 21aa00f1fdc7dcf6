// The account operations against the gateway's "/api/auth/" paths. Each goes through the
// sign-in request wrapper; a non-2xx answer fails with AuthRequestError. What keeps the session
// (its configuration, the user, signing out) is in sessionClient, which the first screen uses.
import { apiUrl } from '@/gateway/apiBase';
import { readAuthResponse, signInFetch } from '@/gateway/signInFetch';
import type {
  LoginAnswer,
  PasskeyEntry,
  RegisterAnswer,
  RoutePreview,
  SessionEntry,
  TokenAnswer,
  UsernameCheck,
  VerifyAnswer,
} from './authTypes';
import { adoptingApiBase, fetchAuthConfig, fetchMe, getAuthJson } from './sessionClient';
import { getStoredAccessToken, hydrateAccessTokenFromSecureStore } from './tokenStorage';
import { isHostedWeb } from '@/shell/platform';

export { fetchAuthConfig, fetchMe, logoutAccount } from './sessionClient';

type Body = Record<string, unknown>;

function withoutAbsent(body: Body): Body {
  const out: Body = {};
  for (const [key, value] of Object.entries(body)) if (value !== undefined) out[key] = value;
  return out;
}

async function postJson<T>(path: string, body: Body): Promise<T> {
  const response = await signInFetch(apiUrl(path), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(withoutAbsent(body)),
  });
  return readAuthResponse<T>(response);
}

export async function fetchAuthRegions(): Promise<unknown> {
  return (await getAuthJson<{ regions?: unknown }>('/api/auth/regions')).regions;
}

export async function ensureAuthCsrfReady(): Promise<void> {
  await fetchAuthConfig();
}

export function checkUsernameAvailability(username: string): Promise<UsernameCheck> {
  return getAuthJson(`/api/auth/check-username?username=${encodeURIComponent(username)}`);
}

export function fetchRoutePreview(country: string, phone?: string): Promise<RoutePreview> {
  const query = new URLSearchParams({ country });
  if (phone?.trim()) query.set('phone', phone.trim());
  return getAuthJson(`/api/auth/route-preview?${query.toString()}`);
}

export function registerAccount(record: Body): Promise<RegisterAnswer> {
  return postJson('/api/auth/register', record);
}

export function fetchOrgApplicationMe(): Promise<{ application?: unknown }> {
  return getAuthJson('/api/auth/org-application/me');
}

export function submitOrgApplication(record: { intent: string; orgApplication: unknown }) {
  return postJson<{ application?: unknown }>('/api/auth/org-application', record);
}

export async function verifyAccount(userId: string, code: string): Promise<VerifyAnswer> {
  return adoptingApiBase(await postJson<VerifyAnswer>('/api/auth/verify', { userId, code }));
}

export async function verifyAccountByContact(record: {
  email?: string;
  phone?: string;
  code: string;
}): Promise<VerifyAnswer> {
  return adoptingApiBase(await postJson<VerifyAnswer>('/api/auth/verify', record));
}

export async function resendVerificationCode(userId: string): Promise<void> {
  await postJson('/api/auth/resend-verification', { userId });
}

export async function resendVerificationByContact(record: { email?: string; phone?: string }) {
  await postJson('/api/auth/resend-verification', record);
}

export async function loginAccount(record: Body): Promise<LoginAnswer> {
  return adoptingApiBase(await postJson<LoginAnswer>('/api/auth/login', record));
}

export async function loginMfa(record: {
  mfaToken: string;
  totpCode?: string;
  recoveryCode?: string;
}): Promise<TokenAnswer> {
  return adoptingApiBase(await postJson<TokenAnswer>('/api/auth/login/mfa', record));
}

export async function redeemPreviewPass(code: string): Promise<TokenAnswer> {
  return adoptingApiBase(await postJson<TokenAnswer>('/api/auth/preview-pass/redeem', { code }));
}

export async function requestPasswordReset(record: { email?: string; phone?: string }) {
  await postJson('/api/auth/password-reset/request', record);
}

export async function verifyPasswordResetCode(record: {
  email?: string;
  phone?: string;
  code: string;
}) {
  await postJson('/api/auth/password-reset/verify', record);
}

export async function confirmPasswordReset(record: {
  email?: string;
  phone?: string;
  code: string;
  password: string;
}) {
  await postJson('/api/auth/password-reset/confirm', record);
}

export function passkeyRegisterOptions(password: string) {
  return postJson<{ options?: unknown; challengeId?: string }>(
    '/api/auth/webauthn/register/options',
    {
      password,
    },
  );
}

export function passkeyRegisterVerify(challengeId: string, response: unknown, name: string) {
  return postJson<{ credentialId?: string }>('/api/auth/webauthn/register/verify', {
    challengeId,
    response,
    name,
  });
}

export async function listPasskeys(): Promise<PasskeyEntry[]> {
  const answer = await getAuthJson<{ passkeys?: PasskeyEntry[] }>('/api/auth/webauthn/credentials');
  return Array.isArray(answer.passkeys) ? answer.passkeys : [];
}

export async function removePasskey(credentialId: string, password: string): Promise<void> {
  await postJson('/api/auth/webauthn/credentials', { credentialId, password });
}

export function passkeyLoginOptions(identifier?: string) {
  return postJson<{ options?: unknown; challengeId?: string }>(
    '/api/auth/webauthn/login/options',
    identifier ? { identifier } : {},
  );
}

export async function passkeyLoginVerify(
  challengeId: string,
  response: unknown,
): Promise<TokenAnswer> {
  return adoptingApiBase(
    await postJson<TokenAnswer>('/api/auth/webauthn/login/verify', { challengeId, response }),
  );
}

export function performStepUp(record: { password: string; totpCode?: string }) {
  return postJson<{ token?: string }>('/api/auth/step-up', record);
}

export function enrollTotp(password: string) {
  return postJson<{ provisioningUri?: string }>('/api/auth/mfa/totp/enroll', { password });
}

export function confirmTotp(code: string) {
  return postJson<{ backupCodes?: string[] }>('/api/auth/mfa/totp/confirm', { code });
}

export async function disableTotp(record: { password: string; totpCode?: string }): Promise<void> {
  await postJson('/api/auth/mfa/totp/disable', record);
}

export async function listSessions(): Promise<SessionEntry[]> {
  const answer = await getAuthJson<{ sessions?: SessionEntry[] }>('/api/auth/sessions');
  return Array.isArray(answer.sessions) ? answer.sessions : [];
}

export async function revokeSessions(record: { sessionId: string } | { all: true }): Promise<void> {
  await postJson('/api/auth/sessions', record);
}

export function changeAccountPassword(record: {
  currentPassword: string;
  newPassword: string;
  stepUpToken?: string;
}) {
  return postJson<{ reauthRequired?: boolean }>('/api/auth/account/password', record);
}

export function exportAccountData(): Promise<unknown> {
  return getAuthJson('/api/auth/account/export');
}

export async function deleteAccount(record: { password: string }): Promise<void> {
  await postJson('/api/auth/account/delete', record);
}

export async function probeAuthSession(): Promise<boolean> {
  if (!isHostedWeb()) {
    await hydrateAccessTokenFromSecureStore();
    if (!getStoredAccessToken()) return false;
  }
  try {
    await fetchMe();
    return true;
  } catch {
    return false;
  }
}
