// The repetition stop's report to the gateway: while the configuration switches metrics on,
// each stop posts what fired (the pattern and the transport, and the tier), never the reply.
import { postUsageEvent, usageEventUrl, type UsageMetrics } from '@/gateway/usageEvents';
import { setQualityIncidentReporter } from '../stopOnRepeat';

/** Installs the report; `metrics` is asked at each stop and gives null while metrics are off. */
export function installQualityIncidentReports(metrics: () => UsageMetrics | null): void {
  setQualityIncidentReporter((incident) => {
    const current = metrics();
    const url = current ? usageEventUrl(current.url, 'quality-incident') : null;
    if (!url) return;
    const accountTier = incident.accountTier ?? current?.accountTier;
    postUsageEvent(url, { ...incident, ...(accountTier ? { accountTier } : {}) });
  });
}
