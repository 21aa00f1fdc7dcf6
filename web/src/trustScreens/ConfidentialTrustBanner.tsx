// The banner above the chat: a send that trust checks blocked (announced maintenance is a
// notice above the composer, PlannedMaintenance.tsx).
import { Button } from '@/kit/Button';
import { useLocale } from '@/locales/LocaleContext';
import { dismissConfidentialTrustAlert } from '@/trust/confidentialTrustState';
import { useConfidentialTrust } from './useConfidentialTrust';

export interface ConfidentialTrustBannerProps {
  modeEnabled: boolean;
}

export function ConfidentialTrustBanner({ modeEnabled }: ConfidentialTrustBannerProps) {
  const { t } = useLocale();
  const trust = useConfidentialTrust();
  if (!modeEnabled) return null;
  const troubled = trust.confidentialTrustError !== null || trust.confidentialTrustPending;
  if (!troubled) return null;
  const text =
    trust.confidentialTrustError ??
    t(
      trust.confidentialTrustPending
        ? 'confidential.platformError.gateway_hash_updating_pending'
        : 'confidential.platformError.gateway_hash_updating',
    );
  return (
    <div
      role="alert"
      data-testid="trust-banner"
      data-kind={trust.confidentialTrustUnreachable ? 'unreachable' : 'blocked'}
      className="mx-3 my-2 rounded-md border border-amber-400 bg-amber-50 p-3 text-sm dark:bg-amber-950"
    >
      <p className="font-medium">
        {t(
          trust.confidentialTrustError !== null && trust.confidentialTrustUnreachable
            ? 'confidential.trustUnreachableTitle'
            : 'confidential.trustSendBlockedTitle',
        )}
      </p>
      <p data-testid="trust-banner-text">{text}</p>
      {!trust.confidentialTrustPending && (
        <Button
          variant="outline"
          size="sm"
          data-testid="trust-banner-dismiss"
          onClick={dismissConfidentialTrustAlert}
        >
          {t('confidential.trustDismissAlert')}
        </Button>
      )}
    </div>
  );
}
