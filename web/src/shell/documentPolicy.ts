// The page document's own policy names the human-verification origin through a placeholder;
// the build puts the configured origin there. Only a plain https origin is accepted, so the
// policy can never allow more than that one site for scripts and frames. This module imports
// nothing, so the build configuration can load it.
/** The challenge service's origin unless the build names another. */
export const DEFAULT_HUMAN_VERIFICATION_ORIGIN = 'https://challenges.cloudflare.com';

export const HUMAN_VERIFICATION_PLACEHOLDER = '%QUORVEL_HUMAN_VERIFICATION_ORIGIN%';

export function checkedHttpsOrigin(text: string): string {
  let url: URL;
  try {
    url = new URL(text.trim());
  } catch {
    throw new Error(`human-verification origin is not a URL: ${text}`);
  }
  if (
    url.protocol !== 'https:' ||
    url.origin !== text.trim().replace(/\/+$/, '') ||
    url.hostname.includes('*')
  )
    throw new Error(`human-verification origin must be a plain https origin: ${text}`);
  return url.origin;
}

export function applyDocumentPolicySettings(html: string, humanVerificationOrigin: string): string {
  const origin = checkedHttpsOrigin(humanVerificationOrigin);
  return html.split(HUMAN_VERIFICATION_PLACEHOLDER).join(origin);
}
