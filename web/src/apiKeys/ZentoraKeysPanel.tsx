// Settings → General → Account: personal keys for the attested API. A new key's secret is kept
// only in this component's memory until the user dismisses it; it is never stored.
import { useCallback, useEffect, useState } from 'react';
import { Button } from '@/kit/Button';
import { Input } from '@/kit/Input';
import { ModalScrim } from '@/kit/ModalScrim';
import { copyTextToClipboard } from '@/kit/sharedFunctions';
import { useLocale } from '@/locales/LocaleContext';
import { SettingsBlock, SettingsError, SettingsHint } from '@/settings/settingsBlocks';
import {
  createZentoraKey,
  errorCodeOf,
  KEY_LABEL_MAX_LENGTH,
  keyActionErrorKey,
  keyListErrorKey,
  listZentoraKeys,
  quotaLines,
  revokeZentoraKey,
  withKeyRevoked,
  type ZentoraKeyInfo,
  type ZentoraKeyList,
} from './zentoraKeysClient';

type Busy = 'mint' | 'revoke' | null;

export function ZentoraKeysPanel() {
  const { t, locale } = useLocale();
  const numberLocale = locale === 'zh-CN' ? 'zh-CN' : 'en-US';
  const formatNumber = (value: number) => value.toLocaleString(numberLocale);
  const [list, setList] = useState<ZentoraKeyList | null>(null);
  const [loading, setLoading] = useState(false);
  const [message, setMessage] = useState('');
  const [label, setLabel] = useState('');
  const [busy, setBusy] = useState<Busy>(null);
  const [secret, setSecret] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const [stored, setStored] = useState(false);
  const [pending, setPending] = useState<ZentoraKeyInfo | null>(null);

  const reload = useCallback(async () => {
    try {
      setList(await listZentoraKeys());
    } catch {
      // the list shown stays as it was; the next action reloads again
    }
  }, []);

  useEffect(() => {
    const controller = new AbortController();
    setLoading(true);
    setMessage('');
    listZentoraKeys(controller.signal)
      .then(
        (next) => setList(next),
        (failure: unknown) => {
          if (controller.signal.aborted) return;
          setMessage(t(keyListErrorKey(errorCodeOf(failure))));
          setList(null);
        },
      )
      .finally(() => {
        if (!controller.signal.aborted) setLoading(false);
      });
    return () => controller.abort();
    // Loaded once per mount; the texts follow the locale without reloading.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const create = async () => {
    setMessage('');
    setBusy('mint');
    try {
      const answer = await createZentoraKey(label.trim());
      setSecret(answer.apiKey);
      setStored(false);
      setCopied(false);
      setLabel('');
      await reload();
    } catch (failure) {
      setMessage(t(keyActionErrorKey(errorCodeOf(failure))));
    } finally {
      setBusy(null);
    }
  };

  const revoke = async () => {
    if (!pending) return;
    setMessage('');
    setBusy('revoke');
    try {
      await revokeZentoraKey(pending.keyId);
      const keyId = pending.keyId;
      setPending(null);
      setList((current) => (current ? withKeyRevoked(current, keyId, Date.now()) : current));
      void reload();
    } catch (failure) {
      setMessage(t(keyActionErrorKey(errorCodeOf(failure))));
    } finally {
      setBusy(null);
    }
  };

  const copy = async () => {
    if (!secret) return;
    if (await copyTextToClipboard(secret)) setCopied(true);
    else setMessage(t('settings.apiKeysCopyFailed'));
  };

  const dismissSecret = () => {
    setSecret(null);
    setCopied(false);
    setStored(false);
  };

  const closeConfirmation = () => {
    setPending(null);
    setBusy(null);
    setMessage('');
  };

  const active = list?.keys.filter((key) => key.revokedAt == null) ?? [];
  const lastUsed = (key: ZentoraKeyInfo) =>
    key.lastUsedAt == null
      ? t('settings.apiKeysNeverUsed')
      : t('settings.apiKeysLastUsed', {
          when: new Intl.DateTimeFormat(numberLocale, {
            dateStyle: 'medium',
            timeStyle: 'short',
          }).format(new Date(key.lastUsedAt)),
        });

  return (
    <SettingsBlock heading={t('settings.apiKeysTitle')} testId="api-keys">
      <SettingsHint>{t('settings.apiKeysHint')}</SettingsHint>
      {loading ? <SettingsHint>{t('settings.apiKeysLoading')}</SettingsHint> : null}
      {list && !loading ? (
        <div className="flex flex-col gap-0.5 text-xs" data-testid="api-keys-counts">
          <span data-testid="api-keys-slots">
            {t('settings.apiKeysSlots', {
              active: formatNumber(list.activeCount),
              max: formatNumber(list.maxActiveKeys),
            })}
          </span>
          {quotaLines(list).map((line) => (
            <span key={line.key}>
              {t(line.key, { used: formatNumber(line.used), quota: formatNumber(line.quota) })}
            </span>
          ))}
        </div>
      ) : null}

      {secret ? (
        <div
          className="flex flex-col gap-2 rounded-md border border-amber-500/50 bg-amber-500/10 p-3"
          data-testid="api-key-secret"
        >
          <p className="font-medium">{t('settings.apiKeysShowOnceTitle')}</p>
          <p className="text-xs">{t('settings.apiKeysShowOnceBody')}</p>
          <code className="break-all font-mono text-xs" data-testid="api-key-secret-value">
            {secret}
          </code>
          <Button size="sm" variant="outline" className="self-start" onClick={() => void copy()}>
            {copied ? t('settings.apiKeysCopied') : t('settings.apiKeysCopy')}
          </Button>
          <label className="flex items-center gap-2 text-xs">
            <input
              type="checkbox"
              data-testid="api-key-stored"
              checked={stored}
              onChange={(event) => setStored(event.target.checked)}
            />
            {t('settings.apiKeysStoredAck')}
          </label>
          <Button
            size="sm"
            data-testid="api-key-dismiss"
            disabled={!stored}
            onClick={dismissSecret}
          >
            {t('settings.apiKeysDismissSecret')}
          </Button>
        </div>
      ) : list && list.activeCount < list.maxActiveKeys ? (
        <div className="flex flex-col gap-2">
          <label className="flex flex-col gap-1 text-sm">
            <span>{t('settings.apiKeysLabel')}</span>
            <Input
              data-testid="api-key-label"
              maxLength={KEY_LABEL_MAX_LENGTH}
              placeholder={t('settings.apiKeysLabelPlaceholder')}
              value={label}
              onChange={(event) => setLabel(event.target.value.slice(0, KEY_LABEL_MAX_LENGTH))}
            />
          </label>
          <Button
            className="w-full"
            data-testid="api-key-create"
            disabled={busy === 'mint' || !label.trim()}
            onClick={() => void create()}
          >
            {busy === 'mint' ? t('settings.apiKeysCreating') : t('settings.apiKeysCreate')}
          </Button>
        </div>
      ) : list ? (
        <SettingsHint>{t('settings.apiKeysLimitReached')}</SettingsHint>
      ) : null}

      {active.length > 0 ? (
        <ul className="flex flex-col gap-2" data-testid="api-keys-list">
          {active.map((key) => (
            <li
              key={key.keyId}
              data-key-id={key.keyId}
              className="flex items-center justify-between gap-2 rounded-md border p-2"
            >
              <div className="min-w-0 text-xs">
                <p className="truncate font-medium text-sm">{key.label || key.keyId}</p>
                <p className="font-mono">{key.prefix}</p>
                <p className="text-muted-foreground">{lastUsed(key)}</p>
              </div>
              <Button
                size="sm"
                variant="outline"
                data-testid="api-key-revoke"
                disabled={busy === 'revoke'}
                onClick={() => {
                  setMessage('');
                  setPending(key);
                }}
              >
                {t('settings.apiKeysRevoke')}
              </Button>
            </li>
          ))}
        </ul>
      ) : list && !loading ? (
        <SettingsHint>{t('settings.apiKeysEmpty')}</SettingsHint>
      ) : null}

      {message && !pending ? (
        <SettingsError testId="api-keys-error">{message}</SettingsError>
      ) : null}

      {pending ? (
        <ModalScrim
          testId="api-key-revoke-backdrop"
          busy={busy === 'revoke'}
          onCancel={closeConfirmation}
        >
          <div
            role="alertdialog"
            aria-modal="true"
            aria-labelledby="api-key-revoke-title"
            data-testid="api-key-revoke-dialog"
            className="flex w-full max-w-sm flex-col gap-3 rounded-lg border bg-background p-4 text-sm shadow-lg"
          >
            <h2 id="api-key-revoke-title" className="font-semibold">
              {t('settings.apiKeysRevokeTitle')}
            </h2>
            <p>
              {t('settings.apiKeysRevokeConfirm')} <em>{pending.label || pending.keyId}</em>
            </p>
            {message ? <SettingsError>{message}</SettingsError> : null}
            <div className="flex justify-end gap-2">
              <Button variant="outline" onClick={closeConfirmation}>
                {t('chat.cancel')}
              </Button>
              <Button
                variant="destructive"
                data-testid="api-key-revoke-confirm"
                disabled={busy === 'revoke'}
                onClick={() => void revoke()}
              >
                {busy === 'revoke' ? t('settings.apiKeysRevoking') : t('settings.apiKeysRevoke')}
              </Button>
            </div>
          </div>
        </ModalScrim>
      ) : null}
    </SettingsBlock>
  );
}
