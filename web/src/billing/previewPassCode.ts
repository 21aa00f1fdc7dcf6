// Preview passes: codes ("TR" and eight characters of an alphabet without I, O, 0 and 1), the
// record of the pass that brought the visitor (credited at registration), and the reasons a
// pass stops working. Whether an account is a preview account, and its low-messages warning, are in
// previewAccount (re-exported here).

export { isPreviewAccount, previewBannerVisible } from './previewAccount';

const PREVIEW_CODE = /^TR[A-HJ-NP-Z2-9]{8}$/;
export const PREVIEW_ATTRIBUTION_KEY = 'quorvel.previewPass.attribution';
export const PREVIEW_WARN_DISMISSED_KEY = 'quorvel.previewPass.warnDismissed';

export function normalizePreviewPassCode(text: string): string {
  return text.trim().toUpperCase();
}

export function isPreviewPassCode(text: string): boolean {
  return PREVIEW_CODE.test(normalizePreviewPassCode(text));
}

export interface PreviewPassAttribution {
  code: string;
  savedAt: number;
}

export function rememberPreviewPassCode(text: string, now = Date.now()): void {
  if (!isPreviewPassCode(text)) return;
  try {
    window.localStorage.setItem(
      PREVIEW_ATTRIBUTION_KEY,
      JSON.stringify({ code: normalizePreviewPassCode(text), savedAt: now }),
    );
  } catch {
    // ignored
  }
}

export function readPreviewPassAttribution(): PreviewPassAttribution | null {
  try {
    const parsed: unknown = JSON.parse(
      window.localStorage.getItem(PREVIEW_ATTRIBUTION_KEY) ?? 'null',
    );
    if (typeof parsed !== 'object' || parsed === null) return null;
    const record = parsed as Record<string, unknown>;
    if (typeof record.code !== 'string' || !isPreviewPassCode(record.code)) return null;
    return {
      code: normalizePreviewPassCode(record.code),
      savedAt: typeof record.savedAt === 'number' ? record.savedAt : 0,
    };
  } catch {
    return null;
  }
}

export function storedPreviewPassCode(): string | null {
  return readPreviewPassAttribution()?.code ?? null;
}

export function clearPreviewPassAttribution(): void {
  try {
    window.localStorage.removeItem(PREVIEW_ATTRIBUTION_KEY);
  } catch {
    // ignored
  }
}

export function registerPathWithPreviewCode(path = '/register'): string {
  const code = storedPreviewPassCode();
  return code ? `${path}?from=${encodeURIComponent(code)}` : path;
}

export function previewCodeForRegistration({
  queryFrom,
  stateCode,
}: {
  queryFrom?: string | null;
  stateCode?: string | null;
}): string | null {
  if (queryFrom && isPreviewPassCode(queryFrom)) return normalizePreviewPassCode(queryFrom);
  if (stateCode && isPreviewPassCode(stateCode)) return normalizePreviewPassCode(stateCode);
  return storedPreviewPassCode();
}

export function isPreviewPassExhausted(reason: string): boolean {
  return reason === 'preview_pass_exhausted' || reason === 'exhausted';
}

export function isPreviewPassExpired(reason: string): boolean {
  return reason === 'preview_pass_expired' || reason === 'expired';
}

const PREVIEW_PASS_END = /\bpreview_pass_(?:exhausted|expired|revoked)\b/;

/** The preview-pass refusal a failed send carries in its text ("preview_pass_expired"…), or null. */
export function previewPassEndReason(errorText: string): string | null {
  return PREVIEW_PASS_END.exec(errorText)?.[0] ?? null;
}

/** The end page of a preview pass, telling why it ended. */
export function previewEndedPath(reason: string): string {
  return `/preview-ended?reason=${encodeURIComponent(reason)}`;
}
