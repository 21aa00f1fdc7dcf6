// Looks for a local model server at mount and every 45 s after, so a server started after the
// window opened is found (and offered) without a restart.
import { useEffect } from 'react';

export const LOCAL_INFERENCE_REFRESH_MS = 45_000;

export function useLocalInferencePolling(refresh: () => Promise<void>, enabled: boolean): void {
  useEffect(() => {
    if (!enabled) return;
    const probe = () => {
      refresh().catch(() => undefined);
    };
    probe();
    const timer = window.setInterval(probe, LOCAL_INFERENCE_REFRESH_MS);
    return () => window.clearInterval(timer);
  }, [refresh, enabled]);
}
