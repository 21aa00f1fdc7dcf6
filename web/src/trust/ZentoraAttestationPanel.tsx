// PLACEHOLDER slot: Settings → Inference → attested-API verification. The engine trust work
// replaces this file; `highlight` is true for the two seconds the dialog draws attention to it
// (the panel draws its outline while it is on).
import { PlaceholderNotice } from '@/kit/PlaceholderNotice';

export function ZentoraAttestationPanel(_props: { highlight: boolean }) {
  return <PlaceholderNotice name="ZentoraAttestationPanel" />;
}
