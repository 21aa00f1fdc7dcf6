// Settings → Inference → attested-API verification; `highlight` is true for the two seconds the
// dialog draws attention to it.
import { AttestedApiPanel } from '@/trustScreens/AttestedApiPanel';

export function ZentoraAttestationPanel({ highlight }: { highlight: boolean }) {
  return <AttestedApiPanel highlight={highlight} />;
}
