// The evidence of a verification, shared by the security report and the settings card: the
// engine's and the gateway's facts, the code-host release rows, every signature with its result,
// and the limits of the protocol that no client check can mend.
import type { TranslationKey } from '@/locales/en';
import { useLocale } from '@/locales/LocaleContext';
import type { SignatureEntry, VerifiedEngineTrust } from '@/trust/engineTrustRecords';
import { isDevelopmentPlatform, type VerifiedPlatform } from '@/trust/platformRecord';
import { formatDateTime } from '@/kit/timeTexts';
import { algorithmText, evidenceDetailText } from './algorithmText';
import { resolveLocale } from '@/locales/i18n';

type Row = [TranslationKey, string | undefined | null];
type Translate = ReturnType<typeof useLocale>['t'];

function shortGit(sha: string | undefined): string | undefined {
  return sha ? `${sha.slice(0, 12)}…` : undefined;
}

function localTime(value: string | number | undefined): string | undefined {
  if (value === undefined || value === '') return undefined;
  return formatDateTime(value, resolveLocale());
}

function Facts({ rows, testId }: { rows: Row[]; testId: string }) {
  const { t } = useLocale();
  return (
    <dl data-testid={testId} className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-xs">
      {rows
        .filter(([, value]) => value !== undefined && value !== null && value !== '')
        .map(([key, value]) => (
          <div key={key} className="contents" data-row={key}>
            <dt className="text-muted-foreground">{t(key)}</dt>
            {/* Long digests wrap where they must; words wrap only between words. */}
            <dd className="font-mono [overflow-wrap:anywhere]">{value}</dd>
          </div>
        ))}
    </dl>
  );
}

/** Whether a summary's evidence is the development stand-in's, not a hardware attestation. */
export function isDevelopmentEvidence(summary: VerifiedEngineTrust | null | undefined): boolean {
  return summary?.signatureEvidence.mode === 'mock_dev';
}

export function engineRows(summary: VerifiedEngineTrust, t: Translate): Row[] {
  const a = summary.attestation;
  const development = isDevelopmentEvidence(summary);
  return [
    ['trustStatus.reportEngine', summary.engineId],
    [
      'trustStatus.reportEvidence',
      t(development ? 'trustStatus.evidenceDevelopment' : 'trustStatus.evidenceHardware'),
    ],
    [
      'trustStatus.reportCpu',
      development && a.cpuKind
        ? t('trustStatus.reportCpuDevelopment', { kind: a.cpuKind })
        : a.cpuKind,
    ],
    ['trustStatus.reportGpu', a.gpuKind],
    ['trustStatus.reportPolicy', summary.policyId],
    ['trustStatus.reportEpoch', summary.epochId],
    ['trustStatus.reportValidUntil', localTime(summary.notAfter)],
    ['trustStatus.reportVerifiedAt', localTime(summary.verifiedAt)],
    ['trustStatus.reportGoldenVersion', a.goldenVersion],
    ['trustStatus.reportLaunchDigest', a.launchDigest],
    ['trustStatus.reportAppVerity', a.appVerityRoot],
    ['trustStatus.reportEngineVersion', a.engineVersion],
    ['trustStatus.reportEngineHash', a.engineBinarySha256],
    ['trustStatus.reportVllmVersion', a.vllmVersion],
    ['trustStatus.reportKivVersion', a.kivVersion],
    ['trustStatus.reportKivGit', shortGit(a.kivGitSha)],
    ['trustStatus.reportKivHash', a.kivLibkivFfiSha256],
    ['trustStatus.reportBrantelVersion', a.brantelVersion],
    ['trustStatus.reportBrantelGit', shortGit(a.brantelGitSha)],
    ['trustStatus.reportBrantelHash', a.brantelLibSha256],
  ];
}

export function gatewayRows(platform: VerifiedPlatform, t: Translate): Row[] {
  const development = isDevelopmentPlatform(platform);
  return [
    ['trustStatus.reportGateway', platform.gatewayId],
    [
      'trustStatus.reportEvidence',
      t(development ? 'trustStatus.evidenceDevelopment' : 'trustStatus.evidenceHardware'),
    ],
    [
      'trustStatus.reportCpu',
      development && platform.cpuKind
        ? t('trustStatus.reportCpuDevelopment', { kind: platform.cpuKind })
        : platform.cpuKind,
    ],
    ['trustStatus.reportPolicy', platform.policyId],
    ['trustStatus.reportGatewayVersion', platform.buildVersion],
    ['trustStatus.reportGoldenVersion', platform.goldenVersion],
    ['trustStatus.reportLaunchDigest', platform.launchDigest],
    ['trustStatus.reportAppVerity', platform.appVerityRoot],
    ['trustStatus.reportGatewayHash', platform.gatewayBinarySha256],
    ['trustStatus.reportVerifiedAt', localTime(platform.verifiedAt)],
  ];
}

export function EngineFacts({ summary }: { summary: VerifiedEngineTrust }) {
  const { t } = useLocale();
  return <Facts rows={engineRows(summary, t)} testId="trust-engine-facts" />;
}

export function GatewayFacts({ platform }: { platform: VerifiedPlatform }) {
  const { t } = useLocale();
  return <Facts rows={gatewayRows(platform, t)} testId="trust-gateway-facts" />;
}

const COMPONENT_LABELS: Record<string, TranslationKey> = {
  engine: 'confidential.githubTrustEngine',
  kiv: 'confidential.githubTrustKiv',
  brantel: 'confidential.githubTrustBrantel',
};

const SOURCE_TONES: Partial<Record<TranslationKey, string>> = {
  'confidential.githubTrustVerified': 'text-emerald-700 dark:text-emerald-400',
  'confidential.githubTrustTransparency': 'text-muted-foreground',
  'confidential.githubTrustFallback': 'text-amber-700 dark:text-amber-400',
};

export function ComponentRows({ summary }: { summary: VerifiedEngineTrust }) {
  const { t } = useLocale();
  const records = summary.githubComponentTrust ?? [];
  if (records.length === 0) return null;
  const sourceLabel = (source: string): TranslationKey =>
    source === 'github'
      ? 'confidential.githubTrustVerified'
      : source === 'transparency'
        ? 'confidential.githubTrustTransparency'
        : 'confidential.githubTrustFallback';
  return (
    <section data-testid="trust-component-rows" className="flex flex-col gap-1 text-xs">
      <h4 className="font-medium">{t('confidential.githubTrustSectionTitle')}</h4>
      {records.map((r) => (
        <div key={r.component} data-component={r.component} data-source={r.source}>
          {t('confidential.githubTrustLabel', {
            component: t(COMPONENT_LABELS[r.component] ?? 'confidential.githubTrustVllm'),
          })}
          {': '}
          <span className={SOURCE_TONES[sourceLabel(r.source)]}>{t(sourceLabel(r.source))}</span>
          {r.releaseUrl && (
            <>
              {' · '}
              <a href={r.releaseUrl} target="_blank" rel="noreferrer" className="underline">
                {t('confidential.githubTrustViewRelease')}
              </a>
            </>
          )}
        </div>
      ))}
      {records.some((r) => r.source === 'manifest_fallback') && (
        <p className="text-muted-foreground">{t('confidential.githubTrustFallbackTip')}</p>
      )}
      {records.some((r) => (r.source as string) === 'transparency') && (
        <p className="text-muted-foreground">{t('confidential.githubTrustTransparencyTip')}</p>
      )}
    </section>
  );
}

const SIGNER_LABELS: Record<SignatureEntry['signer'], TranslationKey> = {
  intel: 'confidential.trustSig.intel',
  amd: 'confidential.trustSig.amd',
  nvidia: 'confidential.trustSig.nvidia',
  engine: 'confidential.trustSig.engine',
};

const STATUS: Record<SignatureEntry['status'], [TranslationKey, string]> = {
  verified: ['confidential.trustSigStatus.verified', 'text-emerald-700 dark:text-emerald-400'],
  failed: ['confidential.trustSigStatus.failed', 'text-red-700 dark:text-red-400'],
  mock_dev: ['confidential.trustSigStatus.mockDev', 'text-amber-700 dark:text-amber-400'],
  pending_production: [
    'confidential.trustSigStatus.pendingProduction',
    'text-amber-700 dark:text-amber-400',
  ],
};

const REFERENCE_LINKS: {
  id: string;
  label: TranslationKey;
  url: string;
  vendor: 'intel' | 'amd' | 'nvidia';
}[] = [
  {
    id: 'intel-pcs',
    label: 'confidential.trustRef.intelPcs',
    url: 'https://api.portal.trustedservices.intel.com/provisioning-certification',
    vendor: 'intel',
  },
  {
    id: 'intel-pccs',
    label: 'confidential.trustRef.intelPccs',
    url: 'https://github.com/intel/SGXDataCenterAttestationPrimitives/tree/main/QuoteGeneration/pccs',
    vendor: 'intel',
  },
  {
    id: 'intel-tdx',
    label: 'confidential.trustRef.intelTdx',
    url: 'https://www.intel.com/content/www/us/en/developer/tools/trust-domain-extensions/documentation.html',
    vendor: 'intel',
  },
  {
    id: 'amd-sev-snp',
    label: 'confidential.trustRef.amdSevSnp',
    url: 'https://www.amd.com/en/developer/sev.html',
    vendor: 'amd',
  },
  {
    id: 'amd-kds',
    label: 'confidential.trustRef.amdKds',
    url: 'https://kdsintf.amd.com',
    vendor: 'amd',
  },
  {
    id: 'amd-abi',
    label: 'confidential.trustRef.amdAbi',
    url: 'https://www.amd.com/content/dam/amd/en/documents/epyc-technical-docs/specifications/56860.pdf',
    vendor: 'amd',
  },
  {
    id: 'nvidia-rim',
    label: 'confidential.trustRef.nvidiaRim',
    url: 'https://docs.nvidia.com/attestation/',
    vendor: 'nvidia',
  },
  {
    id: 'nvidia-api',
    label: 'confidential.trustRef.nvidiaApi',
    url: 'https://docs.attestation.nvidia.com/api-docs/nras.html',
    vendor: 'nvidia',
  },
  {
    id: 'nvidia-rim-service',
    label: 'confidential.trustRef.nvidiaRimService',
    url: 'https://rim.attestation.nvidia.com',
    vendor: 'nvidia',
  },
];

export function SignatureList({ summary }: { summary: VerifiedEngineTrust }) {
  const { t } = useLocale();
  const evidence = summary.signatureEvidence;
  const cpuVendor = evidence.cpuKind === 'sev-snp' ? 'amd' : 'intel';
  // The CPU vendor's links and NVIDIA's; the footnote counts the ones listed here.
  const listed = REFERENCE_LINKS.filter((l) => l.vendor === cpuVendor || l.vendor === 'nvidia');
  const vendorLinks = (vendor: 'intel' | 'amd' | 'nvidia') =>
    listed
      .filter((l) => l.vendor === vendor)
      .map((l) => (
        <li key={l.id} data-ref={l.id}>
          <a href={l.url} target="_blank" rel="noreferrer" className="underline">
            {t(l.label)}
          </a>
        </li>
      ));
  return (
    <section data-testid="trust-signatures" className="flex flex-col gap-1 text-xs">
      <h4 className="font-medium">{t('confidential.trustSignaturesTitle')}</h4>
      {evidence.signatures.map((s, i) => {
        const [label, tone] = STATUS[s.status];
        return (
          <div
            key={`${s.signer}-${i}`}
            data-signer={s.signer}
            data-status={s.status}
            className="flex flex-col"
          >
            <span>
              {t(SIGNER_LABELS[s.signer])}: <span className={tone}>{t(label)}</span>
            </span>
            <span className="font-mono text-muted-foreground [overflow-wrap:anywhere]">
              {t('trustStatus.reportSignatureAlgorithm')}: {algorithmText(s.algorithm, t)}
            </span>
            <span className="break-words text-muted-foreground">
              {evidenceDetailText(s.detail, t)}
            </span>
          </div>
        );
      })}
      {evidence.mode === 'mock_dev' && (
        <p data-testid="trust-mock-note" className="text-amber-700 dark:text-amber-400">
          {t('confidential.trustMockDevNote')}
        </p>
      )}
      <h5 className="mt-1">
        {t(
          cpuVendor === 'amd' ? 'confidential.trustRefAmdTitle' : 'confidential.trustRefIntelTitle',
        )}
      </h5>
      <ul>{vendorLinks(cpuVendor)}</ul>
      <h5>{t('confidential.trustRefNvidiaTitle')}</h5>
      <ul>{vendorLinks('nvidia')}</ul>
      <p className="text-muted-foreground">
        {t('confidential.trustRefFootnote', { count: listed.length })}
      </p>
    </section>
  );
}

export function KnownLimits() {
  const { t } = useLocale();
  return (
    <>
      <section data-testid="trust-proven" className="flex flex-col gap-1 text-xs">
        <h4 className="font-medium">{t('trustStatus.reportProvesTitle')}</h4>
        <ul className="list-disc pl-4 text-muted-foreground">
          <li>{t('trustStatus.reportProvesAttestation')}</li>
          <li>{t('trustStatus.reportProvesSealedTo')}</li>
          <li>{t('trustStatus.reportProvesHeader')}</li>
          <li>{t('trustStatus.reportProvesPolicyHash')}</li>
        </ul>
      </section>
      <section data-testid="trust-known-limits" className="flex flex-col gap-1 text-xs">
        <h4 className="font-medium">{t('trustStatus.reportLimitsTitle')}</h4>
        <ul className="list-disc pl-4 text-muted-foreground">
          <li>{t('trustStatus.reportLimitReplyContents')}</li>
          <li>{t('trustStatus.reportLimitChain')}</li>
          <li>{t('trustStatus.reportLimitSingleJson')}</li>
          <li>{t('trustStatus.reportLimitPlatformNonce')}</li>
          <li>{t('trustStatus.reportLimitSeed')}</li>
        </ul>
      </section>
    </>
  );
}
