import { useEffect, useId, useRef, useState } from 'react';
import { Button } from './Button';
import { Input } from './Input';
import { ModalScrim } from './ModalScrim';
import { isEscapeKey } from './sharedFunctions';

export interface PromptDialogProps {
  open: boolean;
  title: string;
  message: string;
  confirmLabel: string;
  cancelLabel: string;
  inputType?: string;
  /** What the box holds when it opens, selected so that typing replaces it. */
  initialValue?: string;
  busy?: boolean;
  onConfirm: (text: string) => void;
  onCancel: () => void;
}

export function PromptDialog({
  open,
  title,
  message,
  confirmLabel,
  cancelLabel,
  inputType = 'password',
  initialValue = '',
  busy = false,
  onConfirm,
  onCancel,
}: PromptDialogProps) {
  const titleId = useId();
  const messageId = useId();
  const inputRef = useRef<HTMLInputElement>(null);
  const [text, setText] = useState('');

  useEffect(() => {
    if (!open) return;
    setText(initialValue);
    inputRef.current?.focus();
    // The value lands with the next render; select it then.
    queueMicrotask(() => inputRef.current?.select());
  }, [open, initialValue]);

  useEffect(() => {
    if (!open) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (!busy && isEscapeKey(event)) {
        event.preventDefault();
        onCancel();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open, busy, onCancel]);

  if (!open) return null;
  return (
    <ModalScrim testId="app-prompt-scrim" busy={busy} onCancel={onCancel}>
      <form
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={messageId}
        data-testid="app-prompt-dialog"
        className="w-full max-w-md rounded-lg border border-border/60 bg-popover p-4 text-popover-foreground shadow-2xl"
        onSubmit={(event) => {
          event.preventDefault();
          if (!busy) onConfirm(text);
        }}
      >
        <h2 id={titleId} className="text-sm font-semibold">
          {title}
        </h2>
        <p id={messageId} className="mt-3 text-sm leading-relaxed text-muted-foreground">
          {message}
        </p>
        <Input
          ref={inputRef}
          data-testid="app-prompt-input"
          className="mt-3"
          type={inputType}
          autoComplete={inputType === 'password' ? 'current-password' : 'off'}
          disabled={busy}
          value={text}
          onChange={(event) => setText(event.target.value)}
        />
        <div className="mt-5 flex justify-end gap-2">
          <Button type="button" variant="ghost" disabled={busy} onClick={onCancel}>
            {cancelLabel}
          </Button>
          <Button type="submit" variant="brand" data-testid="app-prompt-ok" disabled={busy}>
            {confirmLabel}
          </Button>
        </div>
      </form>
    </ModalScrim>
  );
}
