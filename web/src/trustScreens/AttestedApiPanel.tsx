// The settings panel that checks the maker's attested API endpoint: the host's full verdict on
// the desktop, a structural probe (a preview) in a browser.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { Button } from '@/kit/Button';
import { useLocale } from '@/locales/LocaleContext';
import type { TranslationKey } from '@/locales/en';
import { PRODUCT_WEB_ADDRESS } from '@/search/urlFetch';
import { isDesktopShell } from '@/shell/platform';
import {
  attestationPanelState,
  restoreZentoraAttestation,
  runZentoraAttestation,
  subscribeAttestationPanel,
  type EndpointAttestationResult,
} from '@/trust/attestedEndpoint';

function shown(value: unknown): string {
  if (value === null || value === undefined || value === '') return '—';
  return typeof value === 'string' || typeof value === 'number'
    ? String(value)
    : JSON.stringify(value);
}

function trustSourceLabel(source: string | undefined): TranslationKey | string {
  if (source === 'github') return 'settings.zentoraAttestTrustGithub';
  if (source === 'quorvel_fallback') return 'settings.zentoraAttestTrustFallback';
  if (source === 'local') return 'settings.zentoraAttestTrustLocal';
  return shown(source);
}

function collateral(hardware: Record<string, unknown> | null): string {
  if (!hardware) return '—';
  if (typeof hardware.tcb_status === 'string' && hardware.tcb_status) return hardware.tcb_status;
  const parts = [
    typeof hardware.product === 'string' ? hardware.product : '',
    hardware.guest_svn !== undefined ? `guest_svn=${String(hardware.guest_svn)}` : '',
    hardware.isv_svn !== undefined ? `isv_svn=${String(hardware.isv_svn)}` : '',
  ].filter((p) => p !== '');
  return parts.length > 0 ? parts.join(', ') : '—';
}

/** The maker's verification guide in the chosen language, and the desktop download page. */
export const VERIFICATION_GUIDE_URLS = {
  en: `${PRODUCT_WEB_ADDRESS}/docs/verify-attestation`,
  zh: `${PRODUCT_WEB_ADDRESS}/zh/docs/verify-attestation`,
} as const;
export const DESKTOP_DOWNLOAD_PAGE_URL = `${PRODUCT_WEB_ADDRESS}/download`;

function AttestationLinks({ desktop }: { desktop: boolean }) {
  const { t, locale } = useLocale();
  const guide = (
    <a
      href={VERIFICATION_GUIDE_URLS[locale === 'zh-CN' ? 'zh' : 'en']}
      target="_blank"
      rel="noopener noreferrer"
      className="underline"
      data-testid="zentora-attestation-guide"
    >
      {t('settings.zentoraAttestGuideLink')}
    </a>
  );
  if (desktop) return <p className="text-xs">{guide}</p>;
  return (
    <p className="text-xs">
      {t('settings.zentoraAttestProbeUpgradeLead')}{' '}
      <a
        href={DESKTOP_DOWNLOAD_PAGE_URL}
        target="_blank"
        rel="noopener noreferrer"
        className="underline"
        data-testid="zentora-attestation-download"
      >
        {t('settings.zentoraAttestProbeDesktopLink')}
      </a>
      {' · '}
      {guide}
    </p>
  );
}

function DetailRows({ result }: { result: EndpointAttestationResult }) {
  const { t, locale } = useLocale();
  const full = result.mode === 'full';
  const label = (key: string) => (key.startsWith('settings.') ? t(key as TranslationKey) : key);
  const rows: [TranslationKey, string, string][] = [
    ['settings.zentoraAttestEndpoint', result.endpoint, 'Endpoint'],
    [
      'settings.zentoraAttestHardware',
      shown(result.hardware?.kind ?? result.quoteFormat),
      'QuoteFormat',
    ],
    ['settings.zentoraAttestBuild', shown(result.buildVersion), 'Build'],
    ['settings.zentoraAttestCodeHash', shown(result.codeHash), 'CodeHash'],
    ['settings.zentoraAttestMeasurement', shown(result.measurement), 'Measurement'],
  ];
  if (result.policyHash)
    rows.push(['settings.zentoraAttestPolicyHash', result.policyHash, 'PolicyHash']);
  if (typeof result.quoteByteLength === 'number')
    rows.push(['settings.zentoraAttestQuoteBytes', String(result.quoteByteLength), 'QuoteBytes']);
  rows.push([
    'settings.zentoraAttestSpki',
    shown(full ? result.peerSpkiSha256 || result.tlsCertSpkiSha256 : result.tlsCertSpkiSha256),
    full ? 'SpkiFull' : 'SpkiProbe',
  ]);
  rows.push([
    'settings.zentoraAttestSessionBind',
    result.sessionBindMode === 'unavailable'
      ? t('settings.zentoraAttestSessionBindUnavailable')
      : shown(result.sessionBindMode),
    'SessionBind',
  ]);
  if (full) {
    if (result.goldenVersion)
      rows.push(['settings.zentoraAttestGoldenVersion', result.goldenVersion, 'GoldenVersion']);
    if (result.goldenTrustSource)
      rows.push([
        'settings.zentoraAttestGoldenTrustSource',
        label(trustSourceLabel(result.goldenTrustSource)),
        'GoldenTrust',
      ]);
    rows.push([
      'settings.zentoraAttestManifestEpoch',
      shown(result.manifestEpoch),
      'ManifestEpoch',
    ]);
    if (result.trustSource)
      rows.push([
        'settings.zentoraAttestTrustSource',
        label(trustSourceLabel(result.trustSource)),
        'TrustSource',
      ]);
    rows.push(['settings.zentoraAttestCollateral', collateral(result.hardware), 'Collateral']);
  }
  if (result.githubReleaseUrl)
    rows.push(['settings.zentoraAttestGithubRelease', result.githubReleaseUrl, 'Github']);
  const when = result.verifiedAtUnix
    ? new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' }).format(
        new Date(result.verifiedAtUnix * 1000),
      )
    : '—';
  rows.push([
    full ? 'settings.zentoraAttestVerifiedAt' : 'settings.zentoraAttestProbedAt',
    when,
    full ? 'VerifiedAt' : 'ProbedAt',
  ]);
  return (
    <dl data-testid="zentora-attestation-details" className="flex flex-col gap-2 text-xs">
      {rows.map(([key, value, explain]) => (
        <div key={key} data-field={key}>
          <dt className="font-medium">{t(key)}</dt>
          <dd className="break-all font-mono">{value || '—'}</dd>
          <dd className="text-muted-foreground">
            {t(`settings.zentoraAttestExplain${explain}` as TranslationKey)}
          </dd>
        </div>
      ))}
    </dl>
  );
}

/** What a screen reader hears as the check moves on; nothing before it runs. */
function phaseAnnouncement(
  phase: 'idle' | 'pending' | 'pass' | 'fail',
  probe: boolean,
  t: (key: string) => string,
): string {
  if (phase === 'pending')
    return t(probe ? 'settings.zentoraAttestProbePending' : 'settings.zentoraAttestPending');
  if (phase === 'pass')
    return t(probe ? 'settings.zentoraAttestProbePass' : 'settings.zentoraAttestPass');
  if (phase === 'fail')
    return t(probe ? 'settings.zentoraAttestProbeFail' : 'settings.zentoraAttestFail');
  return '';
}

export function AttestedApiPanel({ highlight = false }: { highlight?: boolean }) {
  const { t } = useLocale();
  const desktop = isDesktopShell();
  const panel = useSyncExternalStore(subscribeAttestationPanel, attestationPanelState);
  const [details, setDetails] = useState(false);
  const [copied, setCopied] = useState(false);
  useEffect(() => restoreZentoraAttestation(), []);
  const result = panel.result;
  const probe = result ? result.mode === 'probe' : !desktop;
  const pending = panel.phase === 'pending';
  return (
    <section
      id="zentora-attestation-settings"
      data-testid="zentora-attestation-settings"
      className="flex flex-col gap-2 text-sm"
      data-highlight={highlight}
    >
      <h3 className="font-medium">{t('settings.zentoraAttestTitle')}</h3>
      <p className="text-muted-foreground">
        {t(desktop ? 'settings.zentoraAttestHint' : 'settings.zentoraAttestProbeHint')}
      </p>
      <AttestationLinks desktop={desktop} />
      <p aria-live="polite" className="sr-only" data-testid="zentora-attestation-phase">
        {phaseAnnouncement(panel.phase, probe, t)}
      </p>
      <Button
        data-testid="zentora-attestation-verify"
        className="w-full"
        disabled={pending}
        onClick={() => void runZentoraAttestation({ forceRefresh: true })}
      >
        {t(
          pending
            ? desktop
              ? 'settings.zentoraAttestVerifying'
              : 'settings.zentoraAttestProbeVerifying'
            : desktop
              ? 'settings.zentoraAttestVerify'
              : 'settings.zentoraAttestProbeVerify',
        )}
      </Button>
      {pending && (
        <p className="text-xs text-muted-foreground">
          {t(desktop ? 'settings.zentoraAttestPendingHint' : 'settings.zentoraAttestProbePending')}
        </p>
      )}
      {panel.phase === 'pass' && result && (
        <div
          data-testid="zentora-attestation-pass"
          className="flex flex-col gap-1 rounded-md border p-2"
        >
          <p className="font-medium">
            {t(probe ? 'settings.zentoraAttestProbePass' : 'settings.zentoraAttestPass')}
          </p>
          {probe && <p className="text-xs">{t('settings.zentoraAttestProbeDisclaimer')}</p>}
          <p className="text-xs">
            {t('settings.zentoraAttestBuild')}: {shown(result.buildVersion)}
          </p>
          <p className="text-xs">
            {t('settings.zentoraAttestHardware')}: {shown(result.quoteFormat)}
          </p>
          <p className="break-all text-xs">
            {t('settings.zentoraAttestMeasurement')}: {shown(result.measurement)}
          </p>
          <div className="flex gap-2">
            <Button
              variant="outline"
              size="sm"
              data-testid="zentora-attestation-open-details"
              onClick={() => setDetails((d) => !d)}
            >
              {t('settings.zentoraAttestOpenDetails')}
            </Button>
            <Button
              variant="outline"
              size="sm"
              onClick={() => {
                void navigator.clipboard?.writeText(JSON.stringify(result, null, 2));
                setCopied(true);
                setTimeout(() => setCopied(false), 2000);
              }}
            >
              {copied ? t('settings.zentoraAttestCopied') : t('settings.zentoraAttestCopyEvidence')}
            </Button>
          </div>
        </div>
      )}
      {panel.phase === 'fail' && (
        <p
          role="alert"
          data-testid="zentora-attestation-error"
          className="text-red-700 dark:text-red-400"
        >
          {panel.error && panel.error !== 'verification_failed'
            ? panel.error
            : t(probe ? 'settings.zentoraAttestProbeFail' : 'settings.zentoraAttestError')}
        </p>
      )}
      {details && result && (
        <div className="flex flex-col gap-2 rounded-md border p-2">
          <p className="font-medium">
            {t(
              probe
                ? 'settings.zentoraAttestDetailsTitleProbe'
                : 'settings.zentoraAttestDetailsTitleFull',
            )}
          </p>
          <p className="text-xs text-muted-foreground">
            {t(
              probe
                ? 'settings.zentoraAttestDetailsDescProbe'
                : 'settings.zentoraAttestDetailsDescFull',
            )}
          </p>
          <AttestationLinks desktop={desktop} />
          {!probe && result.trustSource === 'quorvel_fallback' && result.trustFallbackTip && (
            <p className="text-xs">
              {t('settings.zentoraAttestFallbackTip')} {result.trustFallbackTip}
            </p>
          )}
          <DetailRows result={result} />
        </div>
      )}
    </section>
  );
}
