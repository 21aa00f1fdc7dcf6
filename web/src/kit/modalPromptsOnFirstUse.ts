// The in-page confirmation and text prompts, loaded the first time one opens.
import { firstUseDialog } from './firstUseComponent';

export const ConfirmDialog = firstUseDialog(() =>
  import('./ConfirmDialog').then((m) => m.ConfirmDialog),
);

export const PromptDialog = firstUseDialog(() =>
  import('./PromptDialog').then((m) => m.PromptDialog),
);
