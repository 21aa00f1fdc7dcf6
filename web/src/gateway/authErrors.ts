// Error codes from the gateway: the error type of sign-in requests, the code of an answer body,
// the code normaliser and the table that turns a code into a translated text.
import { isNativeMobile, nativePlatformName } from '@/shell/platform';
import type { TranslationKeyLike, TranslationParams } from '@/locales/i18n';

export type Translate = (key: TranslationKeyLike, params?: TranslationParams) => string;

export class AuthRequestError extends Error {
  readonly status: number;
  readonly userId?: string;
  readonly serverMessage?: string;

  constructor(code: string, status: number, userId?: string, serverMessage?: string) {
    super(code);
    this.name = 'AuthRequestError';
    this.status = status;
    if (userId !== undefined) this.userId = userId;
    if (serverMessage !== undefined) this.serverMessage = serverMessage;
  }
}

function nonBlank(value: unknown): string | null {
  return typeof value === 'string' && value.trim() ? value.trim() : null;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function authErrorCodeFromBody(body: unknown, fallback: string): string {
  if (!isRecord(body)) return fallback;
  const error = body.error;
  const direct = nonBlank(error);
  if (direct) return direct;
  if (isRecord(error)) {
    const nested = nonBlank(error.code) ?? nonBlank(error.message);
    if (nested) return nested;
  }
  return nonBlank(body.message) ?? fallback;
}

/** The server's own message of an error body, when it sent one. */
export function serverMessageFromBody(body: unknown): string | undefined {
  if (!isRecord(body)) return undefined;
  const direct = nonBlank(body.message);
  if (direct) return direct;
  if (isRecord(body.error)) return nonBlank(body.error.message) ?? undefined;
  return undefined;
}

const CANCEL_WORDS = /\b(abort|aborted|cancel|cancelled|canceled)\b/;

export function normalizeAuthErrorCode(text: string): string {
  const trimmed = text.trim();
  const lower = trimmed.toLowerCase();
  if (lower.startsWith('invalid_password:')) {
    const rest = lower.slice('invalid_password:'.length);
    if (rest.includes('at least 8')) return 'password_too_short';
    if (rest.includes('too long')) return 'password_too_long';
    return 'password_invalid';
  }
  if (lower.startsWith('hibp_unavailable')) return 'hibp_unavailable';
  if (CANCEL_WORDS.test(lower)) return 'webauthn_cancelled';
  if (lower.includes('webauthn_macos_')) return 'webauthn_ios_unavailable';
  if (lower.includes('not allowed by the user agent') || lower.includes('notallowederror'))
    return isNativeMobile() && nativePlatformName() === 'ios'
      ? 'webauthn_ios_unavailable'
      : 'webauthn_not_allowed';
  if (
    lower.includes('connection terminated') ||
    lower.includes('timeout expired') ||
    lower.includes('a timeout occurred') ||
    lower === 'gateway_timeout' ||
    lower === 'service_unavailable'
  )
    return 'service_unavailable';
  const colon = lower.indexOf(':');
  return colon >= 0 ? lower.slice(0, colon) : lower;
}

export const authErrorKeys: Readonly<Record<string, string>> = {
  invalid_credentials: 'auth.errors.invalidCredentials',
  verification_required: 'auth.errors.verificationRequired',
  code_invalid: 'auth.errors.codeInvalid',
  code_expired: 'auth.errors.codeExpired',
  verification_locked: 'auth.errors.verificationLocked',
  account_banned: 'auth.errors.accountBanned',
  identifier_required: 'auth.errors.identifierRequired',
  invalid_email: 'auth.errors.invalidEmail',
  invalid_phone: 'auth.errors.invalidPhone',
  captcha_required: 'auth.errors.captchaRequired',
  captcha_failed: 'auth.errors.captchaFailed',
  password_too_short: 'auth.errors.passwordTooShort',
  password_too_long: 'auth.errors.passwordTooLong',
  password_breached: 'auth.errors.passwordBreached',
  hibp_unavailable: 'auth.errors.hibpUnavailable',
  register_failed: 'auth.errors.registerFailed',
  invalid_password: 'auth.errors.invalidPassword',
  password_invalid: 'auth.errors.invalidPassword',
  password_required: 'auth.errors.passwordRequired',
  csrf_invalid: 'auth.errors.csrfInvalid',
  unauthorized: 'auth.errors.unauthorized',
  session_invalid: 'auth.errors.sessionInvalid',
  mfa_unavailable: 'auth.errors.mfaUnavailable',
  enroll_failed: 'auth.errors.enrollFailed',
  rate_limited: 'auth.errors.rateLimited',
  passkey_registration_failed: 'auth.errors.passkeyRegistrationFailed',
  webauthn_not_supported: 'auth.errors.webauthnNotSupported',
  webauthn_not_allowed: 'auth.errors.webauthnNotAllowed',
  webauthn_cancelled: 'auth.errors.webauthnCancelled',
  webauthn_ios_unavailable: 'auth.errors.webauthnIosUnavailable',
  service_unavailable: 'auth.errors.serviceUnavailable',
  gateway_timeout: 'auth.errors.serviceUnavailable',
};

export function formatAuthError(text: string, translate: Translate, fallback?: string): string {
  const key = authErrorKeys[normalizeAuthErrorCode(text)];
  if (key) return translate(key);
  const trimmed = text.trim();
  if (trimmed && trimmed !== 'action_failed') return trimmed;
  return fallback ?? trimmed;
}

const TEAM_EMAIL_CODES = new Set([
  'team_requires_email',
  'consumer_email_not_allowed',
  'invalid_work_email',
]);

export function formatRegistrationError(text: string, translate: Translate): string {
  const code = normalizeAuthErrorCode(text);
  if (TEAM_EMAIL_CODES.has(code)) return translate('auth.register.teamEmailOnly');
  if (code === 'seat_count_below_minimum')
    return translate('auth.register.org.seatsHint', { min: 3 });
  return formatAuthError(text, translate, code);
}

/** The message of any failure, for the formatters above. */
export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : '';
}
