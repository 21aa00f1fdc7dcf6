// Settings → General → About: the client's version, the user manual, where the security
// libraries come from, where secrets are kept, and software updates.
import { useEffect, useState } from 'react';
import { useChat } from '@/chat/ChatContext';
import { SecretStorageNotice } from '@/diagnostics/SecretStorageNotice';
import type { ClientVersionInfo } from '@/gateway/clientVersion';
import { formatClientVersionLabel, resolveClientVersion } from '@/gateway/clientVersionNumbers';
import { helpManualVersion } from '@/help/helpManual';
import { Button } from '@/kit/Button';
import { Separator } from '@/kit/Separator';
import { useLocale } from '@/locales/LocaleContext';
import { hostLibraryProvenance, hostSecretStorage, hostSettings } from '@/shell/hostSettings';
import { UpdateSettingsSection } from '@/updates/UpdateSettingsSection';
import { LibraryProvenance } from './LibraryProvenance';
import { brantelProvenance, kivProvenance } from './libraryProvenanceInfo';
import { SettingsBlock, SettingsHint } from './settingsBlocks';

const buildEnv = import.meta.env as unknown as Record<string, string | undefined>;

/** The page's own build values, then the desktop host's (it knows the libraries it was built with). */
function provenanceEnv(): Record<string, string | undefined> {
  return { ...buildEnv, ...hostLibraryProvenance() };
}

function VersionRow({ label, value, testId }: { label: string; value: string; testId?: string }) {
  return (
    <div className="flex justify-between gap-3">
      <dt className="text-muted-foreground">{label}</dt>
      <dd className="font-mono" data-testid={testId}>
        {value}
      </dd>
    </div>
  );
}

export function AboutPanel({ active }: { active: boolean }) {
  const { t } = useLocale();
  const chat = useChat();
  const [version, setVersion] = useState<ClientVersionInfo | null>(null);

  useEffect(() => {
    if (!active) return;
    let live = true;
    void resolveClientVersion().then((info) => live && setVersion(info));
    return () => {
      live = false;
    };
  }, [active]);

  const hostedWeb = !chat.isDesktop && !chat.isNativeMobile;
  return (
    <div className="flex flex-col gap-5" data-testid="settings-about">
      <SettingsBlock heading={t('settings.about')}>
        <dl className="flex flex-col gap-1 text-sm">
          <VersionRow
            label={t('settings.appVersion')}
            value={version ? formatClientVersionLabel(version) : '…'}
            testId="about-version"
          />
          {version && version.clientRevision > 0 && version.platformVersion.trim() ? (
            <VersionRow label={t('settings.appPlatformVersion')} value={version.platformVersion} />
          ) : null}
          {version ? (
            <VersionRow
              label={t('settings.appBuild')}
              value={version.versionCode > 0 ? String(version.versionCode) : version.build}
            />
          ) : null}
          <VersionRow label={t('settings.userManualVersion')} value={helpManualVersion} />
        </dl>
        {hostSettings().release ? null : (
          <p className="text-sm font-medium text-amber-600" data-testid="about-development-build">
            {t('settings.developmentBuild')}
          </p>
        )}
        <Button
          variant="outline"
          size="sm"
          className="self-start"
          onClick={() => chat.openHelpSheet({ mode: 'quick' })}
        >
          {t('settings.openHelp')}
        </Button>
      </SettingsBlock>
      <Separator />
      <LibraryProvenance info={kivProvenance(provenanceEnv())} testId="provenance-kiv" />
      <LibraryProvenance info={brantelProvenance(provenanceEnv())} testId="provenance-brantel" />
      {hostSecretStorage() === null ? null : (
        <SettingsBlock heading={t('settings.secretStorageHeading')}>
          <SecretStorageNotice testId="about-secret-storage" />
        </SettingsBlock>
      )}
      <Separator />
      {hostedWeb ? (
        <SettingsBlock heading={t('settings.softwareUpdates')}>
          <SettingsHint>{t('settings.updatesWebHint')}</SettingsHint>
        </SettingsBlock>
      ) : (
        <UpdateSettingsSection active={active} />
      )}
    </div>
  );
}
