// The message list's drawn messages and queue editor, loaded after the first screen.
import { firstUseModule } from '@/kit/firstUseComponent';

export const transcriptMessagesCode = firstUseModule<typeof import('./transcriptMessages')>(
  () => import('./transcriptMessages'),
);
