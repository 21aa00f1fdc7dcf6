import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// Each test takes a fresh module: whether the first frames were drawn is the page's own state.
async function freshModule() {
  vi.resetModules();
  return import('./pageIdle');
}

const FRAME_MS = 16;

/** Makes the page's clock run ahead, as if tasks held the main thread, by `ms` at each call. */
function holdingTheThread() {
  let held = 0;
  const now = performance.now.bind(performance);
  vi.spyOn(performance, 'now').mockImplementation(() => now() + held);
  return (ms: number) => {
    held += ms;
  };
}

describe('whenPageIdle', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('waits for the first frames and a quiet main thread, then runs the pieces one at a time', async () => {
    const { whenPageIdle, FIRST_FRAMES, QUIET_TICK_MS, QUIET_TICKS } = await freshModule();
    const ran: string[] = [];
    whenPageIdle(() => ran.push('a'));
    whenPageIdle(() => ran.push('b'));
    await vi.advanceTimersByTimeAsync(FRAME_MS * FIRST_FRAMES + QUIET_TICK_MS * QUIET_TICKS - 1);
    expect(ran).toEqual([]);
    await vi.advanceTimersByTimeAsync(FRAME_MS);
    expect(ran).toEqual(['a']);
    await vi.advanceTimersByTimeAsync(QUIET_TICK_MS * QUIET_TICKS);
    expect(ran).toEqual(['a', 'b']);
  });

  it('waits while long tasks hold the main thread, but not past the longest wait', async () => {
    const { whenPageIdle, LONGEST_WAIT_MS, QUIET_TICK_MS } = await freshModule();
    const ran = vi.fn();
    whenPageIdle(ran);
    const hold = holdingTheThread();
    const holdThread = setInterval(() => hold(QUIET_TICK_MS * 0.6), QUIET_TICK_MS);
    await vi.advanceTimersByTimeAsync(LONGEST_WAIT_MS / 2);
    expect(ran).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(LONGEST_WAIT_MS);
    expect(ran).toHaveBeenCalledTimes(1);
    clearInterval(holdThread);
  });

  it('never runs a cancelled piece, and later pieces only wait for quiet', async () => {
    const { whenPageIdle, QUIET_TICK_MS, QUIET_TICKS } = await freshModule();
    const ran: string[] = [];
    whenPageIdle(() => ran.push('first'));
    const cancel = whenPageIdle(() => ran.push('cancelled'));
    cancel();
    await vi.advanceTimersByTimeAsync(1000);
    expect(ran).toEqual(['first']);
    whenPageIdle(() => ran.push('later'));
    await vi.advanceTimersByTimeAsync(QUIET_TICK_MS * QUIET_TICKS + 1);
    expect(ran).toEqual(['first', 'later']);
  });

  it('does not wait for frames a hidden page never draws', async () => {
    const { whenPageIdle } = await freshModule();
    const visibility = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    const frame = vi.spyOn(window, 'requestAnimationFrame');
    const ran = vi.fn();
    whenPageIdle(ran);
    await vi.advanceTimersByTimeAsync(1000);
    expect(ran).toHaveBeenCalledTimes(1);
    expect(frame).not.toHaveBeenCalled();
    visibility.mockRestore();
  });
});
