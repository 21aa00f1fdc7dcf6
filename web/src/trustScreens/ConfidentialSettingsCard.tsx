// The confidential-inference card of the settings: engine choice, the verify button, the gateway
// and engine evidence, and the hints of what is still missing.
import { useEffect } from 'react';
import { Button } from '@/kit/Button';
import { formatDateTime } from '@/kit/timeTexts';
import { useLocale } from '@/locales/LocaleContext';
import {
  clearConfidentialTrustError,
  clearConfidentialVerificationResults,
  confidentialTrust,
  isConfidentialEngineVerified,
  isConfidentialPlatformVerified,
  refreshConfidentialEngines,
} from '@/trust/confidentialReadiness';
import { PLATFORM_LINE_KEYS, platformLineState } from './platformTrustLine';
import { useConfidentialTrust } from './useConfidentialTrust';
import {
  ComponentRows,
  EngineFacts,
  GatewayFacts,
  SignatureList,
  isDevelopmentEvidence,
} from './TrustEvidence';

export interface ConfidentialSettingsCardProps {
  cryptoReady: boolean;
  /** Confidential chat cannot be turned off in this build (the hosted web page). */
  forcedOn: boolean;
  signedIn: boolean;
  selectedEngineId: string | null;
  onSelectEngine: (engineId: string) => void;
}

export function ConfidentialSettingsCard(props: ConfidentialSettingsCardProps) {
  const { t, locale } = useLocale();
  const trust = useConfidentialTrust();
  const engineId = props.selectedEngineId;
  const summary =
    trust.confidentialVerifiedTrust?.engineId === engineId ? trust.confidentialVerifiedTrust : null;
  const platform = trust.confidentialVerifiedPlatform;
  const development = isDevelopmentEvidence(summary);
  const platformStale = platform !== null && !isConfidentialPlatformVerified();
  const platformLine = platformLineState({
    signedIn: props.signedIn,
    platform,
    fresh: !platformStale,
    unreachable: trust.confidentialTrustError !== null && trust.confidentialTrustUnreachable,
  });
  const engineExpired =
    summary !== null && engineId !== null && !isConfidentialEngineVerified(engineId);

  useEffect(() => {
    if (props.cryptoReady) void refreshConfidentialEngines();
  }, [props.cryptoReady]);

  useEffect(() => {
    if (!props.cryptoReady || trust.confidentialTrustVerifying) return;
    if (platformStale || engineExpired) void confidentialTrust(engineId);
    // Re-run only when the staleness itself changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [platformStale, engineExpired, props.cryptoReady]);

  if (!props.cryptoReady) {
    return (
      <section data-testid="confidential-settings-card" className="text-sm text-muted-foreground">
        {t('confidential.wasmUnavailable')}
      </section>
    );
  }
  const engines = trust.confidentialEngines;
  return (
    <section data-testid="confidential-settings-card" className="flex flex-col gap-2 text-sm">
      <h3 className="flex items-center gap-2 font-medium">
        {t('confidential.title')}
        {props.forcedOn && (
          <span
            data-testid="confidential-always-on"
            className="rounded bg-primary/10 px-1.5 py-0.5 text-xs font-normal text-primary"
          >
            {t('confidential.alwaysOn')}
          </span>
        )}
      </h3>
      <p className="text-muted-foreground">
        {t(
          props.forcedOn ? 'confidential.descriptionAlwaysOn' : 'confidential.descriptionSettings',
        )}
      </p>
      {engines.length === 0 ? (
        <p data-testid="confidential-no-engines" className="text-muted-foreground">
          {!props.signedIn
            ? t('confidential.setup.signInBody')
            : trust.confidentialEnginesError
              ? t('confidential.enginesLoadFailed', { detail: trust.confidentialEnginesError })
              : t('confidential.enginesEmptyProd')}
        </p>
      ) : (
        <label className="flex flex-col gap-1">
          <span>{t('confidential.engineLabel')}</span>
          <select
            data-testid="confidential-engine-select"
            className="h-9 rounded-md border border-input bg-background px-2"
            value={engineId ?? ''}
            onChange={(e) => {
              clearConfidentialTrustError();
              props.onSelectEngine(e.target.value.trim());
            }}
          >
            <option value="" disabled>
              {t('confidential.selectEngine')}
            </option>
            {engines.map((e) => (
              <option key={e.engine_id} value={e.engine_id}>
                {e.engine_id} ({(e.models ?? []).join(', ')})
                {e.healthy === false ? ` ${t('confidential.unhealthySuffix')}` : ''}
              </option>
            ))}
          </select>
        </label>
      )}
      <Button
        data-testid="confidential-verify"
        disabled={trust.confidentialTrustVerifying}
        onClick={() => {
          clearConfidentialVerificationResults(engineId);
          void confidentialTrust(engineId);
        }}
      >
        {t(
          trust.confidentialTrustVerifying ? 'confidential.verifying' : 'confidential.verifyTrust',
        )}
      </Button>
      {trust.confidentialTrustError ? (
        <p
          role="alert"
          data-testid="confidential-trust-error"
          className="text-red-700 dark:text-red-400"
        >
          {trust.confidentialTrustError}
        </p>
      ) : (
        trust.confidentialTrustPending && (
          <p className="text-muted-foreground">{t('confidential.trustPendingEpochRotation')}</p>
        )
      )}
      {platform && (
        <div data-testid="confidential-platform-block" className="flex flex-col gap-1">
          <p
            className="font-medium"
            data-testid="confidential-platform-line"
            data-state={platformLine ?? undefined}
          >
            {t(PLATFORM_LINE_KEYS[platformLine ?? 'development'])}
          </p>
          <GatewayFacts platform={platform} />
          <p className="text-xs">
            {t('confidential.trustGpu')}: {t('confidential.platformGpuNa')}
          </p>
          <a
            href={platform.manifestUrl}
            target="_blank"
            rel="noreferrer"
            className="text-xs underline"
          >
            {t('confidential.platformManifest')}
          </a>
          <p className="text-xs text-muted-foreground">
            {t('confidential.platformClosedSourceNote')}
          </p>
        </div>
      )}
      {platformStale && <p className="text-amber-700">{t('confidential.platformTrustStale')}</p>}
      {summary && (
        <div data-testid="confidential-engine-block" className="flex flex-col gap-1">
          <p className="font-medium" data-evidence={development ? 'development' : 'hardware'}>
            {t(
              development ? 'confidential.trustVerifiedDevelopment' : 'confidential.trustVerified',
            )}
          </p>
          <EngineFacts summary={summary} />
          <ComponentRows summary={summary} />
          {summary.signatureEvidence.signatures.length > 0 ? (
            <SignatureList summary={summary} />
          ) : (
            <p className="text-xs">{t('confidential.trustReverifyForSignatures')}</p>
          )}
          <p className="text-xs text-muted-foreground" data-testid="confidential-verified-at">
            {t('confidential.trustVerifiedAt', {
              time: formatDateTime(summary.verifiedAt, locale),
            })}
          </p>
        </div>
      )}
      {engineExpired && <p className="text-amber-700">{t('confidential.trustEpochExpired')}</p>}
      {!summary && engineId && (
        <p className="text-xs text-muted-foreground">{t('confidential.trustRequiredHint')}</p>
      )}
      {!engineId && platform && (
        <p className="text-xs text-muted-foreground">
          {t('confidential.platformVerifyWithoutEngine')}
        </p>
      )}
      {!platform && (
        <p className="text-xs text-muted-foreground">
          {t('confidential.platformTrustRequiredHint')}
        </p>
      )}
    </section>
  );
}
