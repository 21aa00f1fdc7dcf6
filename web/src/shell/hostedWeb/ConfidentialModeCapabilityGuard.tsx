import { useEffect } from 'react';
import { useChat } from '@/chat/ChatContext';
import { usePageIdle } from '@/kit/pageIdle';
import { isDesktopShell, isHostedWeb } from '@/shell/platform';
import { useHostedWebCapability } from './useHostedWebCapability';

/** Switches confidential mode off when this browser cannot run it. Renders nothing. */
export function ConfidentialModeCapabilityGuard() {
  // The probe loads the envelope client; the desktop window, whose engine has what it checks,
  // runs it once the first screen is up rather than with it.
  const idle = usePageIdle();
  const { showHardBanner } = useHostedWebCapability({ enabled: !isDesktopShell() || idle });
  const { confidentialModeEnabled, setConfidentialModeEnabled } = useChat();
  const inEffect = isHostedWeb() || confidentialModeEnabled;
  useEffect(() => {
    if (showHardBanner && inEffect) setConfidentialModeEnabled(false);
  }, [showHardBanner, inEffect, setConfidentialModeEnabled]);
  return null;
}
