// The hosted web's gate around the page. Its checks load at once on the hosted web, and the page
// waits for them (it is never shown to a browser the checks would turn away); the desktop window
// and the exempt paths show the page as it is, without their code.
import type { ReactNode } from 'react';
import { PartUnavailable, useModuleAfterFirstScreen } from '@/kit/afterFirstScreen';
import { firstUseModule } from '@/kit/firstUseComponent';
import { isHostedWeb } from '@/shell/platform';
import { useLocation } from '@/shell/routing';
import { isGateExemptPath } from './inAppBrowser';

const checksCode = firstUseModule(() => import('./HostedWebChecks'));

function LoadedChecks({ children }: { children: ReactNode }) {
  const { module, failed, retry } = useModuleAfterFirstScreen(checksCode, true);
  if (module) return <module.HostedWebChecks>{children}</module.HostedWebChecks>;
  return failed ? <PartUnavailable retry={retry} /> : null;
}

export function HostedWebGate({ children }: { children: ReactNode }) {
  const { pathname } = useLocation();
  if (!isHostedWeb() || isGateExemptPath(pathname)) return <>{children}</>;
  return <LoadedChecks>{children}</LoadedChecks>;
}
