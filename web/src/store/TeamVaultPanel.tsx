// PLACEHOLDER slot: the team reference vault under Settings → Folders. The vault work replaces
// this file.
import { PlaceholderNotice } from '@/kit/PlaceholderNotice';

export function TeamVaultPanel() {
  return <PlaceholderNotice name="TeamVaultPanel" />;
}
