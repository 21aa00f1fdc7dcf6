// A one-time-code entry: digit boxes, its own keypad (no system keyboard), paste and autofill.
import { Delete } from 'lucide-react';
import { useEffect, useRef, type ClipboardEvent, type KeyboardEvent } from 'react';
import { Button } from '../Button';
import { mergeClassNames } from '../mergeClassNames';
import { useKitText } from '../useKitText';

export const MAX_CODE_DIGITS = 6;

export function sanitizeOneTimeCode(text: string, length = MAX_CODE_DIGITS): string {
  return text.replace(/\D/g, '').slice(0, MAX_CODE_DIGITS).slice(0, length);
}

export interface OneTimeCodeInputProps {
  value: string;
  onChange: (next: string) => void;
  length?: number;
  id?: string;
  name?: string;
  placeholder?: string;
  autoFocus?: boolean;
  disabled?: boolean;
  className?: string;
  /**
   * Raised by the form each time the gateway refused the code: the entry takes the focus back
   * (the form clears the value, so typing starts again in the first box).
   */
  refusals?: number;
}

export function OneTimeCodeInput({
  value,
  onChange,
  length = MAX_CODE_DIGITS,
  id,
  name,
  placeholder,
  autoFocus = false,
  disabled = false,
  className,
  refusals = 0,
}: OneTimeCodeInputProps) {
  const text = useKitText();
  const input = useRef<HTMLInputElement>(null);
  const label = placeholder || text('common.verificationCode', 'Verification code');
  const full = value.length >= Math.min(length, MAX_CODE_DIGITS);
  const set = (text: string) => onChange(sanitizeOneTimeCode(text, length));

  useEffect(() => {
    if (autoFocus && !disabled) input.current?.focus({ preventScroll: true });
  }, [autoFocus, disabled]);

  useEffect(() => {
    if (refusals > 0 && !disabled) input.current?.focus({ preventScroll: true });
  }, [refusals, disabled]);

  const append = (digit: string) => {
    if (disabled || full) return;
    set(value + digit);
  };
  const removeLast = () => {
    if (disabled || !value) return;
    onChange(value.slice(0, -1));
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (/^[0-9]$/.test(event.key)) {
      event.preventDefault();
      append(event.key);
    } else if (event.key === 'Backspace') {
      event.preventDefault();
      removeLast();
    }
  };
  const onPaste = (event: ClipboardEvent<HTMLDivElement>) => {
    if (disabled) return;
    event.preventDefault();
    set(event.clipboardData.getData('text'));
  };

  const caret = full ? -1 : Math.min(value.length, length - 1);
  return (
    <div className={mergeClassNames('flex flex-col items-center gap-3', className)}>
      {name ? <input type="hidden" name={name} value={value} /> : null}
      <div
        role="group"
        aria-label={label}
        tabIndex={disabled ? undefined : 0}
        onKeyDown={onKeyDown}
        onPaste={onPaste}
        onClick={() => input.current?.focus({ preventScroll: true })}
        className="relative rounded-md focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
      >
        <span className="sr-only">{label}</span>
        <input
          ref={input}
          id={id}
          className="pointer-events-none absolute inset-0 h-full w-full opacity-0"
          tabIndex={-1}
          inputMode="none"
          autoComplete="one-time-code"
          value={value}
          placeholder={placeholder}
          aria-label={label}
          disabled={disabled}
          onChange={(event) => set(event.target.value)}
          onKeyDown={(event) => {
            if (/^[0-9]$/.test(event.key) || event.key === 'Backspace') {
              event.preventDefault();
              if (event.key === 'Backspace') removeLast();
              else append(event.key);
              event.stopPropagation();
            }
          }}
        />
        <div className="flex justify-center gap-2" aria-hidden="true">
          {Array.from({ length }, (_, index) => (
            <div
              key={index}
              data-caret={index === caret ? 'true' : undefined}
              className={mergeClassNames(
                'flex h-[44px] w-[40px] items-center justify-center rounded-md border text-lg font-medium tabular-nums',
                value[index] ? 'border-border bg-background' : 'border-input bg-muted/20',
                index === caret && 'border-brand ring-2 ring-brand/30',
              )}
            >
              {value[index] ?? ''}
            </div>
          ))}
        </div>
      </div>
      <div
        role="group"
        aria-label={text('common.numericKeypad', 'Numeric keypad')}
        className="grid w-full max-w-xs grid-cols-3 gap-2"
      >
        {['1', '2', '3', '4', '5', '6', '7', '8', '9'].map((digit) => (
          <Button
            key={digit}
            type="button"
            variant="outline"
            className="h-12 text-lg font-medium"
            disabled={disabled || full}
            onClick={() => append(digit)}
          >
            {digit}
          </Button>
        ))}
        <span />
        <Button
          type="button"
          variant="outline"
          className="h-12 text-lg font-medium"
          disabled={disabled || full}
          onClick={() => append('0')}
        >
          0
        </Button>
        <Button
          type="button"
          variant="outline"
          className="h-12 [&_svg]:size-5"
          aria-label={text('common.deleteDigit', 'Delete digit')}
          disabled={disabled || !value}
          onClick={removeLast}
        >
          <Delete aria-hidden="true" />
        </Button>
      </div>
    </div>
  );
}
