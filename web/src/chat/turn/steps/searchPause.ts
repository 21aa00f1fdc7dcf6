// A short wait between the search and the model request, as long as the search asked for; a
// stop ends it at once.
import { abortError, type Turn } from './turn';

/** Step: the pause after the search before the request. */
export async function pauseAfterSearch({ env, controller, searchPauseMs }: Turn): Promise<void> {
  if (searchPauseMs <= 0) return;
  const signal = controller.signal;
  if (signal.aborted) throw abortError();
  await new Promise<void>((resolve, reject) => {
    const stop = () => {
      env.timers.clearTimeout(handle);
      reject(abortError());
    };
    const handle = env.timers.setTimeout(() => {
      signal.removeEventListener('abort', stop);
      resolve();
    }, searchPauseMs);
    signal.addEventListener('abort', stop, { once: true });
  });
}
