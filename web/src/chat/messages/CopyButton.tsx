// A copy button that reads "copied" for a while after a copy the platform accepted.
import { Check, Copy } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { Button } from '@/kit/Button';
import { copyTextToClipboard } from '@/kit/sharedFunctions';
import { useLocale } from '@/locales/LocaleContext';

export const COPIED_STATE_MS = 2000;

export function CopyButton({
  text,
  label,
  testId,
}: {
  text: () => string;
  label: string;
  testId?: string;
}) {
  const { t } = useLocale();
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  return (
    <Button
      type="button"
      variant="ghost"
      size="sm"
      aria-label={label}
      title={label}
      data-testid={testId}
      onClick={() => {
        void copyTextToClipboard(text()).then((ok) => {
          if (!ok) return;
          setCopied(true);
          if (timer.current) clearTimeout(timer.current);
          timer.current = setTimeout(() => setCopied(false), COPIED_STATE_MS);
        });
      }}
    >
      {copied ? <Check className="h-3.5 w-3.5" /> : <Copy className="h-3.5 w-3.5" />}
      <span className="ml-1">{copied ? t('chat.copied') : t('chat.copy')}</span>
    </Button>
  );
}
