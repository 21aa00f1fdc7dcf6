import { AlertTriangle, Copy } from 'lucide-react';
import { useEffect, useId, useRef, useState } from 'react';
import { Button } from '@/kit/Button';
import { copyTextToClipboard } from '@/kit/sharedFunctions';
import { useLocale } from '@/locales/LocaleContext';
import type { InAppBrowserInfo } from './inAppBrowser';

export const COPIED_SHOWN_MS = 2000;

export function InAppBrowserBlockPage({ inApp }: { inApp: InAppBrowserInfo }) {
  const { t } = useLocale();
  const headingId = useId();
  const [copied, setCopied] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);
  const browser = inApp.suggestedBrowser;

  const copyLink = async () => {
    const href = window.location.href;
    if (await copyTextToClipboard(href)) {
      setCopied(true);
      window.clearTimeout(timer.current);
      timer.current = window.setTimeout(() => setCopied(false), COPIED_SHOWN_MS);
    } else {
      window.prompt(t('hostedWeb.inAppModalCopyFallback'), href);
    }
  };

  return (
    <div
      role="alert"
      aria-labelledby={headingId}
      className="flex min-h-dvh items-center justify-center bg-background px-4 py-10"
    >
      <div className="flex w-full max-w-md flex-col gap-6 rounded-lg border border-amber-500/40 bg-card p-6 shadow-lg">
        <div className="flex gap-3">
          <AlertTriangle className="h-6 w-6 shrink-0 text-amber-500" aria-hidden="true" />
          <div className="flex flex-col gap-2">
            <h1 id={headingId} className="text-xl font-semibold">
              {t('hostedWeb.inAppBlockTitle', { browser })}
            </h1>
            <p>
              {t(
                inApp.kind === 'wechat'
                  ? 'hostedWeb.inAppBlockBodyWeChat'
                  : 'hostedWeb.inAppBlockBody',
                { browser },
              )}
            </p>
            <p className="font-medium">{t('hostedWeb.openBrowserHint', { browser })}</p>
          </div>
        </div>
        <Button variant="brand" className="w-full" onClick={() => void copyLink()}>
          <Copy aria-hidden="true" />
          {copied ? t('hostedWeb.inAppModalCopied') : t('hostedWeb.inAppModalCopyLink')}
        </Button>
      </div>
    </div>
  );
}
