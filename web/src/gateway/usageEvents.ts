// Usage events: small JSON records posted next to the usage-metrics address, fire and forget.
// Nothing waits for them and nothing fails because of them.

export type UsageEvent = 'skill-attach' | 'agent-team-run';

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
