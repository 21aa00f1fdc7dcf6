import { useEffect, useState } from 'react';
import {
  getHostedWebCapability,
  subscribeHostedWebCapability,
  type HostedWebCapability,
} from './capabilityProbe';
import { detectInAppBrowser, type InAppBrowserInfo } from './inAppBrowser';

export const IN_APP_REDETECT_MS = 600;

export interface HostedWebCapabilityState {
  inApp: InAppBrowserInfo;
  capability: HostedWebCapability | null;
  capabilityLoading: boolean;
  showBanner: boolean;
  showHardBanner: boolean;
  showWasmWarmingBanner: boolean;
}

export function bannerFlags(enabled: boolean, capability: HostedWebCapability | null) {
  const showHardBanner = Boolean(enabled && capability && !capability.browserOk);
  const showWasmWarmingBanner = Boolean(
    enabled &&
    capability &&
    capability.browserOk &&
    !capability.ok &&
    capability.issues.includes('wasm'),
  );
  return {
    showHardBanner,
    showWasmWarmingBanner,
    showBanner: showHardBanner || showWasmWarmingBanner,
  };
}

export function useHostedWebCapability({ enabled = true }: { enabled?: boolean } = {}) {
  const [inApp, setInApp] = useState<InAppBrowserInfo>(() => detectInAppBrowser());
  const [capability, setCapability] = useState<HostedWebCapability | null>(null);
  const [capabilityLoading, setLoading] = useState(enabled);

  useEffect(() => {
    if (!enabled) {
      setLoading(false);
      return undefined;
    }
    let active = true;
    setInApp(detectInAppBrowser());
    const timer = window.setTimeout(
      () => active && setInApp(detectInAppBrowser()),
      IN_APP_REDETECT_MS,
    );
    const unsubscribe = subscribeHostedWebCapability((c) => active && setCapability(c));
    setLoading(true);
    getHostedWebCapability()
      .then((c) => active && setCapability(c))
      .catch(() => undefined)
      .finally(() => active && setLoading(false));
    return () => {
      active = false;
      window.clearTimeout(timer);
      unsubscribe();
    };
  }, [enabled]);

  const shown = enabled ? capability : null;
  return {
    inApp,
    capability: shown,
    capabilityLoading: enabled && capabilityLoading,
    ...bannerFlags(enabled, shown),
  } satisfies HostedWebCapabilityState;
}
