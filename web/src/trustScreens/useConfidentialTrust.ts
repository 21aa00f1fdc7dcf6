// The readiness flow's trust state for the screens.
import { useSyncExternalStore } from 'react';
import {
  confidentialTrustState,
  subscribeConfidentialTrust,
  type ConfidentialTrustState,
} from '@/trust/confidentialTrustState';

export function useConfidentialTrust(): ConfidentialTrustState {
  return useSyncExternalStore(subscribeConfidentialTrust, confidentialTrustState);
}
