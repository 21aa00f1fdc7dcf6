import { useEffect, useId, useRef } from 'react';
import { Button } from './Button';
import { ModalScrim } from './ModalScrim';
import { isEscapeKey, isPlainEnterKey } from './sharedFunctions';

export interface ConfirmDialogProps {
  open: boolean;
  title: string;
  message: string;
  confirmLabel: string;
  cancelLabel: string;
  danger?: boolean;
  busy?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

export const dangerConfirmClass =
  'border-destructive/40 bg-destructive/10 text-destructive hover:bg-destructive/20 hover:text-destructive';

export function ConfirmDialog({
  open,
  title,
  message,
  confirmLabel,
  cancelLabel,
  danger = false,
  busy = false,
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  const titleId = useId();
  const messageId = useId();
  const confirmRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (open) confirmRef.current?.focus();
  }, [open]);

  useEffect(() => {
    if (!open) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (busy) return;
      if (isEscapeKey(event)) {
        event.preventDefault();
        onCancel();
      } else if (isPlainEnterKey(event)) {
        event.preventDefault();
        onConfirm();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open, busy, onCancel, onConfirm]);

  if (!open) return null;
  return (
    <ModalScrim testId="app-confirm-scrim" busy={busy} onCancel={onCancel}>
      <div
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={messageId}
        data-testid="app-confirm-dialog"
        className="w-full max-w-md rounded-lg border border-border/60 bg-popover p-4 text-popover-foreground shadow-2xl"
      >
        <h2 id={titleId} className="text-sm font-semibold">
          {title}
        </h2>
        <p
          id={messageId}
          className="mt-3 whitespace-pre-line text-sm leading-relaxed text-muted-foreground"
        >
          {message}
        </p>
        <div className="mt-5 flex justify-end gap-2">
          <Button
            variant="ghost"
            data-testid="app-confirm-cancel"
            disabled={busy}
            onClick={onCancel}
          >
            {cancelLabel}
          </Button>
          <Button
            ref={confirmRef}
            data-testid="app-confirm-ok"
            variant={danger ? 'outline' : 'brand'}
            className={danger ? dangerConfirmClass : undefined}
            disabled={busy}
            onClick={onConfirm}
          >
            {confirmLabel}
          </Button>
        </div>
      </div>
    </ModalScrim>
  );
}
