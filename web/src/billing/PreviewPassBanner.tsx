// The low-messages warning of a preview account, in the application frame.
import { AlertTriangle, X } from 'lucide-react';
import { useState } from 'react';
import { useAuth } from '@/auth/AuthContext';
import { Button } from '@/kit/Button';
import { useLocale } from '@/locales/LocaleContext';
import { Link } from '@/shell/routing';
import {
  PREVIEW_WARN_DISMISSED_KEY,
  previewBannerVisible,
  registerPathWithPreviewCode,
} from './previewPassCode';

function readDismissed(): boolean {
  try {
    return window.sessionStorage.getItem(PREVIEW_WARN_DISMISSED_KEY) === '1';
  } catch {
    return false;
  }
}

export function PreviewPassBanner() {
  const { t } = useLocale();
  const { user } = useAuth();
  const [dismissed, setDismissed] = useState(readDismissed);
  if (!previewBannerVisible(user, dismissed)) return null;
  return (
    <div
      role="status"
      className="flex items-center gap-2 bg-amber-100 px-3 py-1.5 text-sm text-amber-900"
    >
      <AlertTriangle className="h-4 w-4" aria-hidden="true" />
      <span className="flex-1">
        {t('previewPass.banner', { count: user?.messagesRemaining ?? 0 })}
      </span>
      <Link to={registerPathWithPreviewCode()} className="text-xs underline">
        {t('previewPass.signUp')}
      </Link>
      <Button
        variant="ghost"
        size="icon"
        aria-label={t('reminder.dismiss')}
        onClick={() => {
          try {
            window.sessionStorage.setItem(PREVIEW_WARN_DISMISSED_KEY, '1');
          } catch {
            // ignored
          }
          setDismissed(true);
        }}
      >
        <X aria-hidden="true" />
      </Button>
    </div>
  );
}
