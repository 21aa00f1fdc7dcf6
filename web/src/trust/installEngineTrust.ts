// Puts the engine trust pipeline in front of the confidential channel. Called once at start;
// until it runs, the channel refuses to seal anything.
import { setEngineTrustGate } from '@/chat/engineTrustSeam';
import { pageEngineTrustGate } from './engineTrustGate';

export function installEngineTrustGate(): void {
  setEngineTrustGate(pageEngineTrustGate);
}
