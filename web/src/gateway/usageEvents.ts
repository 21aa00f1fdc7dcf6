// Usage metrics: small JSON records posted to the gateway's metrics address, fire and forget,
// only while the gateway's configuration switches metrics on. Nothing waits for them, nothing
// fails because of them, and none carries a word of the conversation.

export type UsageEvent = 'skill-attach' | 'agent-team-run' | 'quality-incident';

/** The tier as the metrics know it; other tiers are left out. */
export type MetricsTier = 'free' | 'pro';

/** Where the records go and the tier they carry. */
export interface UsageMetrics {
  /** The metrics address; the per-send record goes here, the others next to it. */
  url: string;
  accountTier?: MetricsTier;
}

/** The metrics address: only when the configuration switches metrics on; the configured one,
 *  else the gateway's own path when the page talks to the gateway on its own origin. */
export function usageMetricsUrl(
  config: { metricsIngestEnabled?: boolean; metricsIngestUrl?: string },
  apiBase: string,
): string | null {
  if (config.metricsIngestEnabled !== true) return null;
  const configured = (config.metricsIngestUrl ?? '').trim().replace(/\/+$/, '');
  if (configured !== '') return configured;
  return /^https?:\/\//i.test(apiBase) ? null : '/api/metrics/query';
}

export function metricsAccountTier(tier: string | null | undefined): MetricsTier | undefined {
  if (tier === 'free') return 'free';
  if (tier === 'pro' || tier === 'pro_plus') return 'pro';
  return undefined;
}

/** The metrics of the page's current configuration, or null while they are off. The tier is
 *  the configuration's, else the signed-in account's. */
export function usageMetrics(
  config: {
    metricsIngestEnabled?: boolean;
    metricsIngestUrl?: string;
    accountTier?: string;
  } | null,
  apiBase: string,
  signedInTier?: string | null,
): UsageMetrics | null {
  const url = config ? usageMetricsUrl(config, apiBase) : null;
  if (!url) return null;
  const accountTier = metricsAccountTier(config?.accountTier ?? signedInTier);
  return accountTier ? { url, accountTier } : { url };
}

/** The event's address: the metrics address with its "/query" ending replaced, or appended. */
export function usageEventUrl(metricsUrl: string | null, event: UsageEvent): string | null {
  if (!metricsUrl) return null;
  if (metricsUrl.endsWith('/query')) return `${metricsUrl.slice(0, -'/query'.length)}/${event}`;
  return `${metricsUrl.replace(/\/+$/, '')}/${event}`;
}

/** Posts the record and forgets it; the answer and every failure are ignored. */
export function postUsageEvent(url: string, body: Record<string, unknown>): void {
  try {
    void fetch(url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
      keepalive: true,
    }).catch(() => undefined);
  } catch {
    // ignored
  }
}

/** The record of one sent message: the chat's folder only when it was filed automatically. */
export function reportSend(metrics: UsageMetrics, categoryPath: string[] | null): void {
  postUsageEvent(metrics.url, {
    ...(categoryPath && categoryPath.length > 0 ? { categoryPath } : {}),
    ...(metrics.accountTier ? { accountTier: metrics.accountTier } : {}),
  });
}
