// Small shared helpers: key predicates that respect input-method composition, a per-frame
// update coalescer, the abort test, text shortening, clipboard and share, and
// loads made once on first use.
import { startTransition } from 'react';

export interface KeyLike {
  key: string;
  repeat?: boolean;
  altKey?: boolean;
  ctrlKey?: boolean;
  metaKey?: boolean;
  shiftKey?: boolean;
  isComposing?: boolean;
  keyCode?: number;
  nativeEvent?: { isComposing?: boolean };
}

const COMPOSITION_KEY_CODE = 229;

function composing(event: KeyLike): boolean {
  return (
    Boolean(event.isComposing || event.nativeEvent?.isComposing) ||
    event.keyCode === COMPOSITION_KEY_CODE
  );
}

export function isPlainEnterKey(event: KeyLike): boolean {
  return (
    event.key === 'Enter' &&
    !event.repeat &&
    !event.altKey &&
    !event.ctrlKey &&
    !event.metaKey &&
    !event.shiftKey &&
    !composing(event)
  );
}

export function isEscapeKey(event: KeyLike): boolean {
  return event.key === 'Escape' && !composing(event);
}

export interface FrameScheduler {
  schedule(update: () => void): void;
  flush(update?: () => void): void;
  cancel(): void;
}

export function createFrameScheduler(
  requestFrame: (callback: () => void) => number = (cb) => window.requestAnimationFrame(cb),
  cancelFrame: (handle: number) => void = (handle) => window.cancelAnimationFrame(handle),
  runLowPriority: (update: () => void) => void = startTransition,
): FrameScheduler {
  let frame: number | null = null;
  let pending: (() => void) | null = null;
  return {
    schedule(update) {
      pending = update;
      if (frame !== null) return;
      frame = requestFrame(() => {
        frame = null;
        const next = pending;
        pending = null;
        if (next) runLowPriority(next);
      });
    },
    flush(update) {
      if (frame !== null) cancelFrame(frame);
      frame = null;
      const next = update ?? pending;
      pending = null;
      next?.();
    },
    cancel() {
      if (frame !== null) cancelFrame(frame);
      frame = null;
      pending = null;
    },
  };
}

export function isAbortError(error: unknown): boolean {
  if (typeof DOMException === 'function' && error instanceof DOMException)
    return error.name === 'AbortError';
  return error instanceof Error && error.name === 'AbortError';
}

export function shortenText(text: string, limit = 200): string {
  const flat = text.replace(/\s+/g, ' ').trim();
  if (flat.length <= limit) return flat;
  return `${flat.slice(0, Math.max(0, limit - 1))}…`;
}

export interface ShareData {
  title: string;
  text: string;
}

export type ShareResult = 'shared' | 'aborted' | 'clipboard' | 'none';

export interface SharePort {
  isWebShareAvailable(): boolean;
  webShare(data: ShareData): Promise<void>;
  writeClipboardText(text: string): Promise<void>;
}

export const defaultSharePort: SharePort = {
  isWebShareAvailable: () =>
    typeof navigator !== 'undefined' && typeof navigator.share === 'function',
  async webShare(data) {
    if (typeof navigator === 'undefined' || typeof navigator.share !== 'function')
      throw new Error('Web Share API unavailable');
    await navigator.share(data);
  },
  async writeClipboardText(text) {
    if (typeof navigator === 'undefined' || typeof navigator.clipboard?.writeText !== 'function')
      throw new Error('Clipboard API unavailable');
    await navigator.clipboard.writeText(text);
  },
};

export async function copyTextToClipboard(
  text: string,
  port: SharePort = defaultSharePort,
): Promise<boolean> {
  try {
    await port.writeClipboardText(text);
    return true;
  } catch {
    return false;
  }
}

export async function shareText(
  data: ShareData,
  port: SharePort = defaultSharePort,
): Promise<ShareResult> {
  if (port.isWebShareAvailable()) {
    try {
      await port.webShare(data);
      return 'shared';
    } catch (error) {
      if ((error as { name?: unknown } | null)?.name === 'AbortError') return 'aborted';
    }
  }
  return (await copyTextToClipboard(data.text, port)) ? 'clipboard' : 'none';
}

/** Runs `load` on the first call and gives every call its result; a failed load runs again next time. */
export function loadOnFirstUse<T>(load: () => Promise<T>): () => Promise<T> {
  let loading: Promise<T> | null = null;
  return () => {
    loading ??= load().catch((error: unknown) => {
      loading = null;
      throw error;
    });
    return loading;
  };
}
