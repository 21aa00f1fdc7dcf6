import { useCallback, useRef, useState, type ReactElement } from 'react';
import { PromptDialog } from './modalPromptsOnFirstUse';

export interface PromptRequest {
  title?: string;
  message: string;
  confirmLabel: string;
  cancelLabel: string;
  inputType?: string;
  /** What the box holds when it opens (a rename starts from the current name). */
  initialValue?: string;
}

/** An awaitable in-page prompt: the entered text as typed, or null for blank text or cancel. */
export function usePromptDialog(): {
  prompt: (request: PromptRequest) => Promise<string | null>;
  dialog: ReactElement;
} {
  const [request, setRequest] = useState<PromptRequest | null>(null);
  const resolver = useRef<((value: string | null) => void) | null>(null);

  const prompt = useCallback(
    (next: PromptRequest) =>
      new Promise<string | null>((resolve) => {
        resolver.current = resolve;
        setRequest(next);
      }),
    [],
  );
  const settle = useCallback((value: string | null) => {
    resolver.current?.(value);
    resolver.current = null;
    setRequest(null);
  }, []);
  const onConfirm = useCallback((text: string) => settle(text.trim() ? text : null), [settle]);
  const onCancel = useCallback(() => settle(null), [settle]);

  const dialog = (
    <PromptDialog
      open={request !== null}
      title={request?.title ?? 'Quorvel'}
      message={request?.message ?? ''}
      confirmLabel={request?.confirmLabel ?? ''}
      cancelLabel={request?.cancelLabel ?? ''}
      inputType={request?.inputType ?? 'password'}
      initialValue={request?.initialValue ?? ''}
      onConfirm={onConfirm}
      onCancel={onCancel}
    />
  );
  return { prompt, dialog };
}
