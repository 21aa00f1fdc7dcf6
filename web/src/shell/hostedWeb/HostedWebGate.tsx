import type { ReactNode } from 'react';
import { isHostedWeb } from '@/shell/platform';
import { useLocation } from '@/shell/routing';
import { CapabilityBanner } from './CapabilityBanner';
import { InAppBrowserBlockPage } from './InAppBrowserBlockPage';
import { isGateExemptPath } from './inAppBrowser';
import { useHostedWebCapability } from './useHostedWebCapability';

export function HostedWebGate({ children }: { children: ReactNode }) {
  const { pathname } = useLocation();
  const active = isHostedWeb() && !isGateExemptPath(pathname);
  const state = useHostedWebCapability({ enabled: active });
  if (!active) return <>{children}</>;
  if (state.inApp.isInApp) return <InAppBrowserBlockPage inApp={state.inApp} />;
  return (
    <>
      {state.showHardBanner && state.capability && (
        <CapabilityBanner variant="hard" issues={state.capability.issues} />
      )}
      {state.showWasmWarmingBanner && <CapabilityBanner variant="wasm" issues={['wasm']} />}
      {children}
    </>
  );
}
