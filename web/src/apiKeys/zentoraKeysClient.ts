// Personal keys for the attested API service: list, create and revoke, and their error texts.
import { accountServiceFetch } from '@/gateway/accountServiceFetch';

export const ZENTORA_KEYS_TIMEOUT_MS = 30_000;
export const KEY_LABEL_MAX_LENGTH = 64;

export interface ZentoraKeyInfo {
  keyId: string;
  label: string;
  prefix: string;
  lastUsedAt: number | null;
  revokedAt: number | null;
}

export interface ZentoraKeyList {
  keys: ZentoraKeyInfo[];
  activeCount: number;
  maxActiveKeys: number;
  tier: string;
  dailyQuota: number;
  usedToday: number;
  monthlyQuota: number;
  usedThisMonth: number;
}

export function zentoraKeysFetch<T = unknown>(path: string, init: RequestInit = {}): Promise<T> {
  return accountServiceFetch<T>(path, init, {
    codePrefix: 'zentora_keys_',
    timeoutMs: ZENTORA_KEYS_TIMEOUT_MS,
    contentTypeAlways: false,
    objectErrors: false,
  });
}

export function listZentoraKeys(signal?: AbortSignal): Promise<ZentoraKeyList> {
  return zentoraKeysFetch<ZentoraKeyList>('/api/zentora/keys', signal ? { signal } : {});
}

export function createZentoraKey(label: string): Promise<{ apiKey: string }> {
  return zentoraKeysFetch('/api/zentora/keys', { method: 'POST', body: JSON.stringify({ label }) });
}

export function revokeZentoraKey(keyId: string): Promise<unknown> {
  return zentoraKeysFetch(`/api/zentora/keys/${encodeURIComponent(keyId)}/revoke`, {
    method: 'POST',
    body: JSON.stringify({ reason: 'user_revoke' }),
  });
}

const ACTION_ERRORS: Record<string, string> = {
  key_limit_reached: 'settings.apiKeysLimitReached',
  label_required: 'settings.apiKeysLabelRequired',
  mint_rate_limited: 'settings.apiKeysRateLimited',
  zentora_disabled: 'settings.apiKeysUnavailable',
  unauthorized: 'settings.apiKeysUnauthorized',
  zentora_keys_network: 'settings.apiKeysNetworkError',
  zentora_keys_timeout: 'settings.apiKeysTimeoutError',
};

export function errorCodeOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error ?? '');
}

/** The message of a failed create or revoke. */
export function keyActionErrorKey(code: string): string {
  return Object.hasOwn(ACTION_ERRORS, code)
    ? (ACTION_ERRORS[code] as string)
    : 'settings.apiKeysError';
}

/** The message of a failed load. */
export function keyListErrorKey(code: string): string {
  if (code === 'zentora_disabled') return 'settings.apiKeysUnavailable';
  if (code === 'unauthorized') return 'settings.apiKeysUnauthorized';
  return 'settings.apiKeysError';
}

export function isMonthlyMeteredTier(tier: string | null | undefined): boolean {
  const name = (tier ?? '').toLowerCase().replace(/[\s-]+/g, '_');
  return (
    name === 'pro' ||
    name === 'pro_plus' ||
    name.startsWith('team') ||
    name.startsWith('enterprise')
  );
}

/** The list after `keyId` was revoked here: marked revoked, active keys counted again. */
export function withKeyRevoked(list: ZentoraKeyList, keyId: string, now: number): ZentoraKeyList {
  const keys = list.keys.map((key) =>
    key.keyId === keyId ? { ...key, revokedAt: key.revokedAt ?? now } : key,
  );
  return { ...list, keys, activeCount: keys.filter((key) => key.revokedAt == null).length };
}

export type QuotaLine =
  | { key: 'settings.apiKeysMonthlyQuota'; used: number; quota: number }
  | { key: 'settings.apiKeysQuota'; used: number; quota: number };

export function quotaLines(list: ZentoraKeyList): QuotaLine[] {
  const monthly: QuotaLine = {
    key: 'settings.apiKeysMonthlyQuota',
    used: list.usedThisMonth,
    quota: list.monthlyQuota,
  };
  if (isMonthlyMeteredTier(list.tier)) return list.monthlyQuota > 0 ? [monthly] : [];
  const lines: QuotaLine[] = [];
  if (list.dailyQuota > 0)
    lines.push({ key: 'settings.apiKeysQuota', used: list.usedToday, quota: list.dailyQuota });
  if (list.monthlyQuota > 0) lines.push(monthly);
  return lines;
}
