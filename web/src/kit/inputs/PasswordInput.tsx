// A password field with a reveal toggle that also notices browser autofill (which may fill the
// field without a change event the view layer sees).
import { Eye, EyeOff } from 'lucide-react';
import {
  forwardRef,
  useEffect,
  useImperativeHandle,
  useRef,
  useState,
  type ChangeEvent,
  type InputHTMLAttributes,
} from 'react';
import { useLocale } from '@/locales/LocaleContext';
import { Button } from '../Button';
import { Input } from '../Input';
import { mergeClassNames } from '../mergeClassNames';

export const AUTOFILL_POLL_MS = 200;

export interface PasswordInputProps extends Omit<
  InputHTMLAttributes<HTMLInputElement>,
  'type' | 'value' | 'onChange'
> {
  revealed?: boolean;
  onRevealedChange?: (revealed: boolean) => void;
  value?: string;
  onChange?: (event: ChangeEvent<HTMLInputElement>) => void;
}

export const PasswordInput = forwardRef<HTMLInputElement, PasswordInputProps>(
  function PasswordInput(
    { revealed, onRevealedChange, value, onChange, className, ...props },
    ref,
  ) {
    const { t } = useLocale();
    const [ownRevealed, setOwnRevealed] = useState(false);
    const shown = revealed ?? ownRevealed;
    const element = useRef<HTMLInputElement>(null);
    useImperativeHandle(ref, () => element.current as HTMLInputElement);
    const lastReported = useRef(value ?? '');
    const latest = useRef({ value, onChange });
    latest.current = { value, onChange };

    useEffect(() => {
      const node = element.current;
      if (!node) return undefined;
      const sync = () => {
        const { value: given, onChange: report } = latest.current;
        const expected = given ?? lastReported.current;
        if (node.value === expected) return;
        lastReported.current = node.value;
        report?.({ target: node, currentTarget: node } as unknown as ChangeEvent<HTMLInputElement>);
      };
      const events = ['input', 'change', 'focus', 'blur', 'animationstart'];
      for (const name of events) node.addEventListener(name, sync);
      const timer = window.setInterval(sync, AUTOFILL_POLL_MS);
      return () => {
        for (const name of events) node.removeEventListener(name, sync);
        window.clearInterval(timer);
      };
    }, []);

    const toggle = () => {
      const next = !shown;
      if (revealed === undefined) setOwnRevealed(next);
      onRevealedChange?.(next);
    };

    return (
      <div className="relative">
        <Input
          ref={element}
          type={shown ? 'text' : 'password'}
          value={value}
          onChange={(event) => {
            lastReported.current = event.target.value;
            onChange?.(event);
          }}
          className={mergeClassNames('pr-10', className)}
          {...props}
        />
        <Button
          type="button"
          variant="ghost"
          size="icon"
          className="absolute right-0 top-0 h-9 w-9"
          aria-pressed={shown}
          aria-label={shown ? t('auth.password.hide') : t('auth.password.show')}
          onClick={toggle}
        >
          {shown ? <EyeOff aria-hidden="true" /> : <Eye aria-hidden="true" />}
        </Button>
      </div>
    );
  },
);
