// Sign-up attribution: where a visitor came from, recorded on every route change and sent with
// the registration. The first touch within 720 hours wins.
export const SIGNUP_ATTRIBUTION_KEY = 'quorvel.signup.attribution';
export const ATTRIBUTION_TTL_MS = 720 * 60 * 60 * 1000;
const UTM_FIELDS = [
  ['utm_source', 'utmSource'],
  ['utm_medium', 'utmMedium'],
  ['utm_campaign', 'utmCampaign'],
  ['utm_term', 'utmTerm'],
  ['utm_content', 'utmContent'],
] as const;

export interface SignupAttribution {
  utmSource?: string;
  utmMedium?: string;
  utmCampaign?: string;
  utmTerm?: string;
  utmContent?: string;
  referrerHost?: string;
  landingPath?: string;
  capturedAt: number;
}

export function readSignupAttribution(now = Date.now()): SignupAttribution | null {
  try {
    const parsed: unknown = JSON.parse(
      window.localStorage.getItem(SIGNUP_ATTRIBUTION_KEY) ?? 'null',
    );
    if (typeof parsed !== 'object' || parsed === null) return null;
    const record = parsed as SignupAttribution & { savedAt?: number };
    if (typeof record.savedAt !== 'number' || now - record.savedAt >= ATTRIBUTION_TTL_MS) {
      window.localStorage.removeItem(SIGNUP_ATTRIBUTION_KEY);
      return null;
    }
    const { savedAt: _saved, ...attribution } = record;
    void _saved;
    return attribution;
  } catch {
    return null;
  }
}

export function captureSignupAttribution(
  page: { pathAndQuery: string; search: string; referrer: string; ownHost: string },
  now = Date.now(),
): void {
  if (readSignupAttribution(now)) return;
  const query = new URLSearchParams(page.search);
  const record: SignupAttribution = { capturedAt: now };
  let hasUtm = false;
  for (const [param, field] of UTM_FIELDS) {
    const value = query.get(param)?.trim();
    if (value) {
      record[field] = value.slice(0, 128);
      hasUtm = true;
    }
  }
  let referrerHost = '';
  try {
    referrerHost = page.referrer ? new URL(page.referrer).host.toLowerCase() : '';
  } catch {
    referrerHost = '';
  }
  if (referrerHost && referrerHost !== page.ownHost.toLowerCase())
    record.referrerHost = referrerHost;
  if (!hasUtm && !record.referrerHost && !query.has('from')) return;
  record.landingPath = page.pathAndQuery.slice(0, 512);
  try {
    window.localStorage.setItem(
      SIGNUP_ATTRIBUTION_KEY,
      JSON.stringify({ ...record, savedAt: now }),
    );
  } catch {
    // ignored
  }
}

export function clearSignupAttribution(): void {
  try {
    window.localStorage.removeItem(SIGNUP_ATTRIBUTION_KEY);
  } catch {
    // ignored
  }
}
