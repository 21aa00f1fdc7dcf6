// PLACEHOLDER slot: Settings → Inference → Hosted chat (the confidential engines and their
// trust state). The engine trust work replaces this file.
import { PlaceholderNotice } from '@/kit/PlaceholderNotice';

export function ConfidentialEngineSettingsPanel() {
  return <PlaceholderNotice name="ConfidentialEngineSettingsPanel" />;
}
