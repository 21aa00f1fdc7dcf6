import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  ChatStreamTimeoutError,
  getStreamIdleTimeoutMs,
  runWithIdleTimeout,
  setStreamIdleTimeoutMs,
  STREAM_TIMEOUT_KEY,
  TURN_DEADLINE_MS,
  turnDeadlineMs,
} from './streamWatchdog';
import { createReplyWriter } from './replyWriter';
import { createStatusLine } from './statusLine';

describe('idle limit setting', () => {
  afterEach(() => localStorage.clear());
  it.each([
    ['10', 30_000],
    ['9000000', 7_200_000],
    ['45000.9', 45_000],
    ['not a number', 300_000],
    ['0', 300_000],
    ['-5', 300_000],
    ['', 300_000],
  ])('stored %j reads as %d', (stored, expected) => {
    localStorage.setItem(STREAM_TIMEOUT_KEY, stored);
    expect(getStreamIdleTimeoutMs()).toBe(expected);
  });

  it('writes the clamped value and removes it for none', () => {
    setStreamIdleTimeoutMs(5);
    expect(localStorage.getItem(STREAM_TIMEOUT_KEY)).toBe('30000');
    setStreamIdleTimeoutMs(null);
    expect(localStorage.getItem(STREAM_TIMEOUT_KEY)).toBeNull();
  });
});

describe('runWithIdleTimeout', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('never fires while progress arrives just inside the limit', async () => {
    let bumps = 0;
    const run = runWithIdleTimeout(
      async (handle) => {
        for (let i = 0; i < 5; i += 1) {
          await new Promise((r) => setTimeout(r, 299_000));
          handle.bump();
          bumps += 1;
        }
        return 'done';
      },
      300_000,
      null,
    );
    await vi.advanceTimersByTimeAsync(299_000 * 5);
    await expect(run).resolves.toBe('done');
    expect(bumps).toBe(5);
  });

  it('ends a turn at its overall deadline however often it is bumped', async () => {
    const controller = new AbortController();
    const run = runWithIdleTimeout(
      async (handle) => {
        for (;;) {
          await new Promise((r) => setTimeout(r, 20_000));
          handle.bump();
        }
      },
      30_000,
      controller,
      undefined,
      turnDeadlineMs(30_000),
    );
    const outcome = run.catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(TURN_DEADLINE_MS - 1);
    expect(controller.signal.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toMatchObject({
      name: 'ChatTurnDeadlineError',
      deadlineMs: TURN_DEADLINE_MS,
    });
    expect(controller.signal.aborted).toBe(true);
    expect(turnDeadlineMs(7_200_000)).toBe(14_400_000);
  });

  it('fails after a silent limit, then aborts the request', async () => {
    const controller = new AbortController();
    const run = runWithIdleTimeout(() => new Promise<never>(() => undefined), 300_000, controller);
    const outcome = run.catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(299_999);
    expect(controller.signal.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    const error = await outcome;
    expect(error).toBeInstanceOf(ChatStreamTimeoutError);
    expect((error as Error).message).toBe('Chat stream idle for 300000 ms (no new tokens)');
    expect(controller.signal.aborted).toBe(true);
  });

  it('the work failing first wins and clears the timer', async () => {
    const run = runWithIdleTimeout(() => Promise.reject(new Error('boom')), 1000, null);
    await expect(run).rejects.toThrow('boom');
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('reply writer', () => {
  it('deltas 10 ms apart for a second give at most 12 throttled writes plus the forced one', async () => {
    let clock = 0;
    const stored: string[] = [];
    const writer = createReplyWriter(
      async (text) => {
        stored.push(text);
      },
      () => clock,
      async () => undefined,
    );
    for (let i = 1; i <= 100; i += 1) {
      clock = i * 10;
      void writer.write(`text ${i}`);
    }
    await writer.write('final', true);
    expect(stored.length).toBeLessThanOrEqual(13);
    expect(stored.at(-1)).toBe('final');
    // Every write carries the newest text at its turn: never an old one after a newer one.
    const numbers = stored.slice(0, -1).map((t) => Number(t.split(' ')[1]));
    expect([...numbers].sort((a, b) => a - b)).toEqual(numbers);
  });

  it.each([
    [1, [50], 'stored'],
    [3, [50, 200, 800], 'stored'],
    [4, [50, 200, 800], 'failed'],
  ] as const)(
    'a write refused %d times is tried again after %j and is %s',
    async (refusals, expectedWaits, outcome) => {
      let left: number = refusals;
      const stored: string[] = [];
      const waits: number[] = [];
      const writer = createReplyWriter(
        async (text) => {
          if (left-- > 0) throw new Error('chat not found');
          stored.push(text);
        },
        () => 0,
        async (ms) => {
          waits.push(ms);
        },
      );
      const written = writer.write('whole reply', true);
      if (outcome === 'stored') {
        await written;
        expect(stored).toEqual(['whole reply']);
      } else {
        await expect(written).rejects.toEqual(
          expect.objectContaining({ name: 'ReplyWriteError', text: 'whole reply' }),
        );
      }
      expect(waits).toEqual(expectedWaits);
      // A failed write does not end the reply's storage: the next one goes through.
      await writer.write('whole reply, later', true);
      expect(stored.at(-1)).toBe('whole reply, later');
    },
  );

  it('a streamed write that keeps failing is carried by the next write', async () => {
    let clock = 0;
    let refuse = true;
    const stored: string[] = [];
    const writer = createReplyWriter(
      async (text) => {
        if (refuse) throw new Error('chat not found');
        stored.push(text);
      },
      () => clock,
      async () => undefined,
    );
    await writer.write('first part');
    await writer.chain.catch(() => undefined);
    refuse = false;
    clock = 1_000;
    await writer.write('first part and the rest', true);
    expect(stored).toEqual(['first part and the rest']);
  });
});

describe('status line', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('shows each text 1600 ms, skips repeats, and a blank text clears', () => {
    const shown: (string | null)[] = [];
    const line = createStatusLine(
      (t) => shown.push(t),
      () => Date.now(),
      {
        setTimeout: (fn, ms) => setTimeout(fn, ms),
        clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
      },
    );
    line.show('one');
    line.show('two');
    line.show('two');
    line.show('three');
    expect(shown).toEqual(['one']);
    vi.advanceTimersByTime(1600);
    expect(shown).toEqual(['one', 'two']);
    line.show('');
    vi.advanceTimersByTime(5000);
    expect(shown).toEqual(['one', 'two', null]);
  });
});
