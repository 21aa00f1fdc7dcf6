// The chat send path's script, loaded on first use; the chat state starts loading it right after
// the first frame so a quick first send does not wait for it.
import { firstUseModule } from '@/kit/firstUseComponent';

export type SendPathCode = typeof import('./sendPath');

export const sendPathCode = firstUseModule<SendPathCode>(() => import('./sendPath'));
