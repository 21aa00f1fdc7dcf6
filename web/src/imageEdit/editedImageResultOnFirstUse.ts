// The edited picture under a reply, loaded the first time a reply with one is shown (it reads
// the vault, which the first screen does without).
import { firstUseComponent } from '@/kit/firstUseComponent';

export const EditedImageResult = firstUseComponent(() =>
  import('./EditedImageResult').then((m) => m.EditedImageResult),
);
