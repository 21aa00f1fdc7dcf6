// Error codes from the gateway as the sign-in pages show them: the code normaliser and the table
// that turns a code into a translated text. The error type and the code of an answer body are in
// authRequestError, which every sign-in request uses.
import { isNativeMobile, nativePlatformName } from '@/shell/platform';
import { resolveApiBase } from './apiBase';
import type { TranslationKeyLike, TranslationParams } from '@/locales/i18n';

export { AuthRequestError, authErrorCodeFromBody, serverMessageFromBody } from './authRequestError';

export type Translate = (key: TranslationKeyLike, params?: TranslationParams) => string;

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
  // The request never reached the gateway (signInFetch's text for a failed connection).
  if (/^sign-in (couldn't connect|could not reach|couldn't reach)\b/.test(lower))
    return 'gateway_unreachable';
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
  const code = normalizeAuthErrorCode(text);
  if (code === 'gateway_unreachable') {
    const address = resolveApiBase();
    return address
      ? translate('auth.errors.gatewayUnreachableAt', { address })
      : translate('auth.errors.gatewayUnreachable');
  }
  const key = authErrorKeys[code];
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

const REFUSED_CODE_CODES = new Set(['code_invalid', 'code_expired']);

/** Whether a failure says the one-time code itself was wrong or out of date. */
export function isRefusedCode(text: string): boolean {
  return REFUSED_CODE_CODES.has(normalizeAuthErrorCode(text));
}

/** The message of any failure, for the formatters above. */
export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : '';
}
