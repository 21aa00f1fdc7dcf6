// The notice above the composer when an edited picture could not be read from the reply or saved.
import { ComposerNotice } from '@/chat/composer/ComposerNotices';
import { useLocale } from '@/locales/LocaleContext';
import { imageEditNotice, useImageEditFailure } from './imageEditNotice';

export function ImageEditFailureNotice() {
  const { t } = useLocale();
  const failure = useImageEditFailure();
  if (!failure) return null;
  return (
    <ComposerNotice
      testId="image-edit-failure"
      tone="red"
      title={failure.title}
      body={failure.body}
      dismissLabel={t('imageEdit.dismissFailureAlert')}
      onDismiss={() => imageEditNotice.show(null)}
    />
  );
}
