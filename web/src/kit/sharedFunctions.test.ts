import { describe, expect, it, vi } from 'vitest';
import {
  copyTextToClipboard,
  createFrameScheduler,
  isAbortError,
  isEscapeKey,
  isPlainEnterKey,
  shareText,
  shortenText,
  type SharePort,
} from './sharedFunctions';

describe('key predicates', () => {
  it.each([
    { name: 'plain Enter', event: { key: 'Enter' }, enter: true },
    { name: 'auto-repeat', event: { key: 'Enter', repeat: true }, enter: false },
    { name: 'Shift', event: { key: 'Enter', shiftKey: true }, enter: false },
    { name: 'Ctrl', event: { key: 'Enter', ctrlKey: true }, enter: false },
    { name: 'Alt', event: { key: 'Enter', altKey: true }, enter: false },
    { name: 'Meta', event: { key: 'Enter', metaKey: true }, enter: false },
    { name: 'composing', event: { key: 'Enter', isComposing: true }, enter: false },
    {
      name: 'React composing',
      event: { key: 'Enter', nativeEvent: { isComposing: true } },
      enter: false,
    },
    { name: 'key code 229', event: { key: 'Enter', keyCode: 229 }, enter: false },
    { name: 'other key', event: { key: 'a' }, enter: false },
  ])('Enter: $name', ({ event, enter }) => {
    expect(isPlainEnterKey(event)).toBe(enter);
  });

  it.each([
    { event: { key: 'Escape' }, escape: true },
    { event: { key: 'Escape', shiftKey: true }, escape: true },
    { event: { key: 'Escape', isComposing: true }, escape: false },
    { event: { key: 'Escape', keyCode: 229 }, escape: false },
  ])('Escape $event', ({ event, escape }) => {
    expect(isEscapeKey(event)).toBe(escape);
  });
});

describe('createFrameScheduler', () => {
  function fakeFrames() {
    const frames = new Map<number, () => void>();
    let next = 1;
    return {
      request: (cb: () => void) => {
        frames.set(next, cb);
        return next++;
      },
      cancel: (id: number) => frames.delete(id),
      runAll: () => {
        const pending = [...frames.values()];
        frames.clear();
        pending.forEach((cb) => cb());
      },
      count: () => frames.size,
    };
  }

  it('runs only the last of several updates in a frame, once, at low priority', () => {
    const frames = fakeFrames();
    const lowPriority = vi.fn((update: () => void) => update());
    const scheduler = createFrameScheduler(frames.request, frames.cancel, lowPriority);
    const seen: number[] = [];
    [1, 2, 3].forEach((n) => scheduler.schedule(() => seen.push(n)));
    expect(frames.count()).toBe(1);
    frames.runAll();
    expect(seen).toEqual([3]);
    expect(lowPriority).toHaveBeenCalledTimes(1);
  });

  it('flush runs the pending update at once and cancels the frame', () => {
    const frames = fakeFrames();
    const lowPriority = vi.fn();
    const scheduler = createFrameScheduler(frames.request, frames.cancel, lowPriority);
    const seen: string[] = [];
    scheduler.schedule(() => seen.push('pending'));
    scheduler.flush();
    expect(seen).toEqual(['pending']);
    expect(frames.count()).toBe(0);
    scheduler.schedule(() => seen.push('dropped'));
    scheduler.flush(() => seen.push('given'));
    frames.runAll();
    expect(seen).toEqual(['pending', 'given']);
    expect(lowPriority).not.toHaveBeenCalled();
  });

  it('cancel drops the pending update', () => {
    const frames = fakeFrames();
    const scheduler = createFrameScheduler(frames.request, frames.cancel, (u) => u());
    const update = vi.fn();
    scheduler.schedule(update);
    scheduler.cancel();
    frames.runAll();
    scheduler.flush();
    expect(update).not.toHaveBeenCalled();
  });
});

describe('isAbortError', () => {
  it.each([
    { name: 'DOMException AbortError', error: new DOMException('x', 'AbortError'), out: true },
    {
      name: 'Error named AbortError',
      error: Object.assign(new Error('x'), { name: 'AbortError' }),
      out: true,
    },
    { name: 'other DOMException', error: new DOMException('x', 'NotFoundError'), out: false },
    { name: 'plain object', error: { name: 'AbortError' }, out: false },
    { name: 'text', error: 'AbortError', out: false },
  ])('$name → $out', ({ error, out }) => {
    expect(isAbortError(error)).toBe(out);
  });
});

describe('shortenText', () => {
  it.each([
    { text: '  a \n\t b  ', limit: 200, out: 'a b' },
    { text: 'x'.repeat(200), limit: 200, out: 'x'.repeat(200) },
    { text: 'x'.repeat(300), limit: 200, out: `${'x'.repeat(199)}…` },
    { text: 'abcdef', limit: 4, out: 'abc…' },
  ])('$limit: "$text"', ({ text, limit, out }) => {
    expect(shortenText(text, limit)).toBe(out);
    if (text.length === 300) expect(shortenText(text)).toHaveLength(200);
  });
});

describe('clipboard and share', () => {
  function port(overrides: Partial<SharePort>): SharePort {
    return {
      isWebShareAvailable: () => false,
      webShare: () => Promise.resolve(),
      writeClipboardText: () => Promise.resolve(),
      ...overrides,
    };
  }
  const abort = Object.assign(new Error('closed'), { name: 'AbortError' });

  it.each([
    { name: 'shared', p: port({ isWebShareAvailable: () => true }), out: 'shared' },
    {
      name: 'aborted',
      p: port({ isWebShareAvailable: () => true, webShare: () => Promise.reject(abort) }),
      out: 'aborted',
    },
    {
      name: 'share fails, clipboard works',
      p: port({ isWebShareAvailable: () => true, webShare: () => Promise.reject(new Error('x')) }),
      out: 'clipboard',
    },
    { name: 'no share, clipboard', p: port({}), out: 'clipboard' },
    {
      name: 'nothing works',
      p: port({ writeClipboardText: () => Promise.reject(new Error('x')) }),
      out: 'none',
    },
  ] as const)('shareText: $name', async ({ p, out }) => {
    await expect(shareText({ title: 't', text: 'x' }, p)).resolves.toBe(out);
  });

  it('copyTextToClipboard reports success and failure', async () => {
    await expect(copyTextToClipboard('x', port({}))).resolves.toBe(true);
    await expect(
      copyTextToClipboard('x', port({ writeClipboardText: () => Promise.reject(new Error()) })),
    ).resolves.toBe(false);
  });
});
