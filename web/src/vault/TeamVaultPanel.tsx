// The team reference vault under Settings → Folders: reference files kept below the chat
// data folder, added through the host's picker (or the browser's file input), listed, and
// attached to the chat being written.
import { useCallback, useEffect, useRef, useState } from 'react';
import { turnContextSources } from '@/chat/turnContextSources';
import { Button } from '@/kit/Button';
import { useLocale } from '@/locales/LocaleContext';
import { SettingsBlock, SettingsError, SettingsHint } from '@/settings/settingsBlocks';
import { isDesktopShell } from '@/shell/platform';
import { attachFailureText } from './attachmentQueue';
import { usePendingAttachments } from './composerAttachmentStore';
import { composerAttachments } from './composerAttachmentStore';
import type { IngestManifest, VaultPick } from './ingestTypes';
import { ACCEPT_ATTRIBUTE, pickVaultFilesOnDesktop, vaultPickFromFile } from './vaultPicks';

export function TeamVaultPanel() {
  const { t } = useLocale();
  const vault = turnContextSources().vault;
  const pending = usePendingAttachments();
  const [references, setReferences] = useState<IngestManifest[] | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);

  const reload = useCallback(async () => {
    if (!vault) return;
    try {
      setReferences(await vault.listTeamReferences());
    } catch (failure) {
      setReferences([]);
      setError(attachFailureText(failure));
    }
  }, [vault]);

  useEffect(() => {
    void reload();
  }, [reload]);

  if (!vault) return null;

  const save = async (read: () => Promise<VaultPick[]>) => {
    setBusy(true);
    setError(null);
    try {
      for (const pick of await read()) await vault.saveTeamReference(pick);
    } catch (failure) {
      setError(`${t('alert.teamVaultFailedTitle')}: ${attachFailureText(failure)}`);
    } finally {
      setBusy(false);
      await reload();
    }
  };

  return (
    <SettingsBlock heading={t('settings.teamVaultHeading')} testId="team-vault">
      <SettingsHint>{t('settings.teamVaultDesc')}</SettingsHint>
      <div>
        <Button
          variant="outline"
          size="sm"
          data-testid="team-vault-upload"
          disabled={busy}
          onClick={() => {
            if (isDesktopShell()) void save(pickVaultFilesOnDesktop);
            else input.current?.click();
          }}
        >
          {t('settings.teamVaultUpload')}
        </Button>
        <input
          ref={input}
          type="file"
          multiple
          hidden
          accept={ACCEPT_ATTRIBUTE}
          onChange={(event) => {
            const files = [...(event.target.files ?? [])];
            event.target.value = '';
            if (files.length > 0) void save(() => Promise.all(files.map(vaultPickFromFile)));
          }}
        />
      </div>
      {busy && <SettingsHint>{t('status.ingestingTeamVault')}</SettingsHint>}
      {error && <SettingsError testId="team-vault-error">{error}</SettingsError>}
      {references === null ? (
        <SettingsHint>{t('settings.teamVaultLoading')}</SettingsHint>
      ) : references.length === 0 ? (
        <SettingsHint>{t('settings.teamVaultEmpty')}</SettingsHint>
      ) : (
        <ul className="flex flex-col gap-1" data-testid="team-vault-list">
          {references.map((reference) => {
            const attached = pending.some((p) => p.fileId === reference.fileId);
            return (
              <li
                key={reference.fileId}
                data-testid="team-vault-reference"
                data-file-name={reference.fileName}
                className="flex items-center justify-between gap-2 rounded-md border px-2 py-1"
              >
                <span className="truncate">{reference.fileName}</span>
                <Button
                  variant="ghost"
                  size="sm"
                  title={t('settings.teamVaultAttachTitle')}
                  disabled={attached}
                  onClick={() => composerAttachments.attachTeamReference(reference)}
                >
                  {attached ? t('settings.teamVaultAttached') : t('settings.teamVaultAttach')}
                </Button>
              </li>
            );
          })}
        </ul>
      )}
    </SettingsBlock>
  );
}
