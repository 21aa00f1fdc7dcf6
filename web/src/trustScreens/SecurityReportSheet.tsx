// The security report the verified badge opens: every check with its evidence, development
// evidence marked as such, and the protocol's known limits.
import { Button } from '@/kit/Button';
import { Sheet, SheetContent, SheetDescription, SheetHeader, SheetTitle } from '@/kit/Sheet';
import { useLocale } from '@/locales/LocaleContext';
import { useConfidentialTrust } from './useConfidentialTrust';
import {
  ComponentRows,
  EngineFacts,
  GatewayFacts,
  KnownLimits,
  SignatureList,
} from './TrustEvidence';

export interface SecurityReportSheetProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onOpenSettings: () => void;
}

export function SecurityReportSheet({
  open,
  onOpenChange,
  onOpenSettings,
}: SecurityReportSheetProps) {
  const { t } = useLocale();
  const trust = useConfidentialTrust();
  const summary = trust.confidentialVerifiedTrust;
  const platform = trust.confidentialVerifiedPlatform;
  const development = summary?.signatureEvidence.mode === 'mock_dev';
  return (
    <Sheet open={open} onOpenChange={onOpenChange}>
      <SheetContent side="right" data-testid="security-report" className="overflow-y-auto">
        <SheetHeader>
          <SheetTitle>{t('trustStatus.reportTitle')}</SheetTitle>
          <SheetDescription>{t('trustStatus.reportDescription')}</SheetDescription>
        </SheetHeader>
        {development && (
          <p
            data-testid="security-report-development"
            className="text-xs text-amber-700 dark:text-amber-400"
          >
            {t('trustStatus.reportDevelopmentEvidence')}
          </p>
        )}
        {summary && (
          <section className="flex flex-col gap-2">
            <h3 className="text-sm font-medium">{t('trustStatus.reportEngineSection')}</h3>
            <EngineFacts summary={summary} />
          </section>
        )}
        {platform && (
          <section className="flex flex-col gap-2">
            <h3 className="text-sm font-medium">{t('trustStatus.reportGatewaySection')}</h3>
            <GatewayFacts platform={platform} />
          </section>
        )}
        {summary && <ComponentRows summary={summary} />}
        {summary && <SignatureList summary={summary} />}
        <KnownLimits />
        <Button
          variant="outline"
          data-testid="security-report-open-settings"
          onClick={() => {
            onOpenChange(false);
            onOpenSettings();
          }}
        >
          {t('trustStatus.openFullSettings')}
        </Button>
      </SheetContent>
    </Sheet>
  );
}
