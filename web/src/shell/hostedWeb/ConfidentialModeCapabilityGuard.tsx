import { useEffect } from 'react';
import { useChat } from '@/chat/ChatContext';
import { isHostedWeb } from '@/shell/platform';
import { useHostedWebCapability } from './useHostedWebCapability';

/** Switches confidential mode off when this browser cannot run it. Renders nothing. */
export function ConfidentialModeCapabilityGuard() {
  const { showHardBanner } = useHostedWebCapability({ enabled: true });
  const { confidentialModeEnabled, setConfidentialModeEnabled } = useChat();
  const inEffect = isHostedWeb() || confidentialModeEnabled;
  useEffect(() => {
    if (showHardBanner && inEffect) setConfidentialModeEnabled(false);
  }, [showHardBanner, inEffect, setConfidentialModeEnabled]);
  return null;
}
