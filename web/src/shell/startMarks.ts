// Named moments of the page's start, as performance marks ("quorvel:<moment>"): the window-start
// profile (bench/start_profile.mjs) prints them next to the paint and the long tasks.
export type StartMoment = 'boot' | 'render' | 'chat-root' | 'frame';

export function markStart(moment: StartMoment): void {
  if (typeof performance !== 'undefined' && typeof performance.mark === 'function') {
    performance.mark(`quorvel:${moment}`);
  }
}
