// The later chat operations' script, loaded with the send path or on first use.
import { firstUseModule } from '@/kit/firstUseComponent';

export type ChatOperationsCode = typeof import('./chatOperations');

export const chatOperationsCode = firstUseModule<ChatOperationsCode>(
  () => import('./chatOperations'),
);
