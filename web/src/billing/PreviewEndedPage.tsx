// "/preview-ended": a used-up or expired preview pass, with the ways forward.
import { AccountPageFrame } from '@/kit/AccountPageFrame';
import { buttonVariants } from '@/kit/buttonVariants';
import { useLocale } from '@/locales/LocaleContext';
import { isDesktopShell } from '@/shell/platform';
import { Link, useLocation } from '@/shell/routing';
import { registerPathWithPreviewCode } from './previewPassCode';

export const DOWNLOAD_PAGE_URL = 'https://quorvel.app/download';

export function previewEndReason(state: unknown, search: string): string {
  const fromState = (state as { reason?: unknown } | null)?.reason;
  if (typeof fromState === 'string' && fromState) return fromState;
  return new URLSearchParams(search).get('reason') || 'preview_pass_exhausted';
}

export function PreviewEndedPage() {
  const { t } = useLocale();
  const location = useLocation();
  const expired = previewEndReason(location.state, location.search).includes('expired');
  return (
    <AccountPageFrame
      title={t(expired ? 'previewPass.ended.expiredTitle' : 'previewPass.ended.exhaustedTitle')}
      subtitle={t(
        expired ? 'previewPass.ended.expiredSubtitle' : 'previewPass.ended.exhaustedSubtitle',
      )}
    >
      <div
        className="flex flex-col gap-4"
        data-testid="preview-ended"
        data-expired={expired ? 'true' : 'false'}
      >
        <ul className="list-disc pl-5 text-sm">
          <li>{t('previewPass.ended.bulletTrial')}</li>
          <li>{t('previewPass.ended.bulletFolder')}</li>
          <li>{t('previewPass.ended.bulletAttestation')}</li>
        </ul>
        <Link
          to={registerPathWithPreviewCode()}
          className={buttonVariants({ className: 'w-full' })}
        >
          {t('previewPass.ended.createAccount')}
        </Link>
        <Link to="/login" className={buttonVariants({ variant: 'outline' })}>
          {t('auth.login.title')}
        </Link>
        {isDesktopShell() ? null : (
          <a
            href={DOWNLOAD_PAGE_URL}
            target="_blank"
            rel="noreferrer noopener"
            className="text-center text-sm underline"
          >
            {t('previewPass.ended.downloadMac')}
          </a>
        )}
      </div>
    </AccountPageFrame>
  );
}
