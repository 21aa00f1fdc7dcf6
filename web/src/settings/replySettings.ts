// How long and how deeply the main model answers: output token limit, the idle limit of a
// streamed reply and the thinking mode, each a per-device override in local storage.
import { readLocalSetting, writeLocalSetting } from './localSettingStorage';

export const MAX_OUTPUT_TOKENS_KEY = 'quorvel.chat.numPredict';
export const STREAM_TIMEOUT_KEY = 'quorvel.chat.streamTimeoutMs';
export const THINKING_MODE_KEY = 'quorvel.chat.enableThinking';

export const MIN_OUTPUT_TOKENS = 256;
export const MAX_OUTPUT_TOKENS = 32_768;
export const DEFAULT_OUTPUT_TOKENS = 8_192;
export const LARGE_PLAN_OUTPUT_TOKENS = 16_384;

export const MIN_STREAM_TIMEOUT_MS = 30_000;
export const MAX_STREAM_TIMEOUT_MS = 7_200_000;
export const DEFAULT_STREAM_TIMEOUT_MS = 300_000;

export type ThinkingMode = 'auto' | 'on' | 'off';

function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, value));
}

/** A stored positive number, or null for a missing, empty or unusable value. */
function storedPositive(key: string): number | null {
  const text = readLocalSetting(key);
  if (text === null || text.trim() === '') return null;
  const value = Number(text);
  return Number.isFinite(value) && value > 0 ? value : null;
}

export function readMaxOutputTokensOverride(): number | null {
  const value = storedPositive(MAX_OUTPUT_TOKENS_KEY);
  return value === null ? null : clamp(Math.floor(value), MIN_OUTPUT_TOKENS, MAX_OUTPUT_TOKENS);
}

export function defaultMaxOutputTokens(accountTier?: string | null): number {
  return accountTier === 'pro' || accountTier === 'pro_plus'
    ? LARGE_PLAN_OUTPUT_TOKENS
    : DEFAULT_OUTPUT_TOKENS;
}

export function resolveMaxOutputTokens(account: { accountTier?: string | null } = {}): number {
  return readMaxOutputTokensOverride() ?? defaultMaxOutputTokens(account.accountTier);
}

export function writeMaxOutputTokensOverride(tokens: number | null): void {
  if (tokens === null || !Number.isFinite(tokens)) {
    writeLocalSetting(MAX_OUTPUT_TOKENS_KEY, null);
    return;
  }
  const value = clamp(Math.floor(tokens), MIN_OUTPUT_TOKENS, MAX_OUTPUT_TOKENS);
  writeLocalSetting(MAX_OUTPUT_TOKENS_KEY, String(value));
}

export function readStreamIdleTimeoutMs(): number {
  const value = storedPositive(STREAM_TIMEOUT_KEY);
  return value === null
    ? DEFAULT_STREAM_TIMEOUT_MS
    : clamp(Math.floor(value), MIN_STREAM_TIMEOUT_MS, MAX_STREAM_TIMEOUT_MS);
}

export function writeStreamIdleTimeoutOverride(ms: number | null): void {
  if (ms === null || !Number.isFinite(ms)) {
    writeLocalSetting(STREAM_TIMEOUT_KEY, null);
    return;
  }
  const value = clamp(Math.floor(ms), MIN_STREAM_TIMEOUT_MS, MAX_STREAM_TIMEOUT_MS);
  writeLocalSetting(STREAM_TIMEOUT_KEY, String(value));
}

export function readThinkingMode(): ThinkingMode {
  const text = readLocalSetting(THINKING_MODE_KEY);
  if (text === '1' || text === 'true' || text === 'on') return 'on';
  if (text === '0' || text === 'false' || text === 'off') return 'off';
  return 'auto';
}

export function writeThinkingMode(mode: ThinkingMode): void {
  writeLocalSetting(THINKING_MODE_KEY, mode);
}

/** The whole-number prefix of a typed field ("90.7" → 90), or null without leading digits. */
export function leadingInteger(text: string): number | null {
  const match = /^\s*([+-]?\d+)/.exec(text);
  return match ? Number.parseInt(match[1] ?? '', 10) : null;
}
