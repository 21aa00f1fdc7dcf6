// The composer and the message list lend the chat state a few handlers: focus the box, fill it
// (a text given before the composer is there waits for it), clear it, and pin the transcript to
// its end. Every function here keeps its identity for the provider's life.
import { useState } from 'react';

type Handler<T> = { current: T | null };

/**
 * How a text fills the composer: it replaces the draft, or (a send given back because it was
 * never stored) it goes before whatever was typed since.
 */
export type PrefillMode = 'replace' | 'giveBack';

type Prefill = (text: string, mode: PrefillMode) => void;

/** What the chat state's views reach of the handlers (its `useChat` fields). */
export interface ComposerActions {
  prefillComposer: (text: string, mode?: PrefillMode) => void;
  registerComposerFocusHandler: (handler: (() => void) | null) => void;
  registerComposerPrefillHandler: (handler: Prefill | null) => void;
  registerComposerClearHandler: (handler: (() => void) | null) => void;
  registerTranscriptPinHandler: (handler: (() => void) | null) => void;
  pinTranscriptToBottom: () => void;
}

export interface ComposerHooks {
  focusComposer: () => void;
  clearComposer: () => void;
  actions: ComposerActions;
}

function composerHooks(): ComposerHooks {
  const focus: Handler<() => void> = { current: null };
  const prefill: Handler<Prefill> = { current: null };
  const clear: Handler<() => void> = { current: null };
  const pin: Handler<() => void> = { current: null };
  let keptPrefill: { text: string; mode: PrefillMode } | null = null;
  const actions: ComposerActions = {
    prefillComposer: (text, mode = 'replace') => {
      const trimmed = text.trim();
      if (trimmed === '') return;
      if (prefill.current) prefill.current(trimmed, mode);
      else keptPrefill = { text: trimmed, mode };
      focus.current?.();
    },
    registerComposerFocusHandler: (next) => {
      focus.current = next;
    },
    registerComposerPrefillHandler: (next) => {
      prefill.current = next;
      if (next && keptPrefill) {
        next(keptPrefill.text, keptPrefill.mode);
        keptPrefill = null;
      }
    },
    registerComposerClearHandler: (next) => {
      clear.current = next;
    },
    registerTranscriptPinHandler: (next) => {
      pin.current = next;
    },
    pinTranscriptToBottom: () => pin.current?.(),
  };
  return {
    focusComposer: () => focus.current?.(),
    clearComposer: () => clear.current?.(),
    actions,
  };
}

export function useComposerHooks(): ComposerHooks {
  const [hooks] = useState(composerHooks);
  return hooks;
}
