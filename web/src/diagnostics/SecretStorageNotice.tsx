// Where the desktop host keeps secrets this run, in plain words: the keyring, or (no keyring
// answered at start) files readable only by the user. Nothing when no host said.
import { useLocale } from '@/locales/LocaleContext';
import { mergeClassNames } from '@/kit/mergeClassNames';
import { hostSecretStorage } from '@/shell/hostSettings';

export function SecretStorageNotice({ testId, className }: { testId: string; className?: string }) {
  const { t } = useLocale();
  const storage = hostSecretStorage();
  if (storage === null) return null;
  return (
    <p
      data-testid={testId}
      data-storage={storage}
      className={mergeClassNames('text-sm', storage === 'files' && 'text-amber-600', className)}
    >
      {storage === 'files' ? t('settings.secretsInFiles') : t('settings.secretsInKeyring')}
    </p>
  );
}
