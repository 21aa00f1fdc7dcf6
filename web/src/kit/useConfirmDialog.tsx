import { useCallback, useRef, useState, type ReactElement } from 'react';
import { ConfirmDialog } from './modalPromptsOnFirstUse';

export interface ConfirmRequest {
  title?: string;
  message: string;
  confirmLabel: string;
  cancelLabel: string;
  danger?: boolean;
}

/** An awaitable in-page confirmation: `await confirm(request)` is true when confirmed. */
export function useConfirmDialog(): {
  confirm: (request: ConfirmRequest) => Promise<boolean>;
  dialog: ReactElement;
} {
  const [request, setRequest] = useState<ConfirmRequest | null>(null);
  const resolver = useRef<((value: boolean) => void) | null>(null);

  const confirm = useCallback(
    (next: ConfirmRequest) =>
      new Promise<boolean>((resolve) => {
        resolver.current = resolve;
        setRequest(next);
      }),
    [],
  );
  const settle = useCallback((value: boolean) => {
    resolver.current?.(value);
    resolver.current = null;
    setRequest(null);
  }, []);
  const onConfirm = useCallback(() => settle(true), [settle]);
  const onCancel = useCallback(() => settle(false), [settle]);

  const dialog = (
    <ConfirmDialog
      open={request !== null}
      title={request?.title ?? 'Quorvel'}
      message={request?.message ?? ''}
      confirmLabel={request?.confirmLabel ?? ''}
      cancelLabel={request?.cancelLabel ?? ''}
      danger={request?.danger ?? false}
      onConfirm={onConfirm}
      onCancel={onCancel}
    />
  );
  return { confirm, dialog };
}
