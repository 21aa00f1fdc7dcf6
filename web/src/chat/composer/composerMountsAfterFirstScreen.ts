// The controls other features mount into the composer (composerMounts.tsx) and the slash
// commands are a script of their own: the composer draws its box and Send at once, and the rest
// joins it once the first screen has been drawn.
import { firstUseModule } from '@/kit/firstUseComponent';

export type ComposerMountsCode = typeof import('./composerMounts');

export const composerMountsCode = firstUseModule<ComposerMountsCode>(
  () => import('./composerMounts'),
);
