// The hosted web's checks in front of the page: a messenger's embedded browser is sent to a real
// browser, and a browser that lacks what confidential chat needs is told so above the page.
import type { ReactNode } from 'react';
import { CapabilityBanner } from './CapabilityBanner';
import { InAppBrowserBlockPage } from './InAppBrowserBlockPage';
import { useHostedWebCapability } from './useHostedWebCapability';

export function HostedWebChecks({ children }: { children: ReactNode }) {
  const state = useHostedWebCapability({ enabled: true });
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
