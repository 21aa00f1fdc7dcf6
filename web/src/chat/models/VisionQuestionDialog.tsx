// The question about a send's pictures, in the app's own dialog while the queue holds one.
import { useEffect, useState } from 'react';
import { ConfirmDialog } from '@/kit/ConfirmDialog';
import { useLocale } from '@/locales/LocaleContext';
import { visionQuestions, type VisionQuestion } from './visionQuestions';

export function VisionQuestionDialog() {
  const { t } = useLocale();
  const [question, setQuestion] = useState<VisionQuestion | null>(() => visionQuestions.current());
  useEffect(() => {
    setQuestion(visionQuestions.current());
    return visionQuestions.subscribe(setQuestion);
  }, []);
  if (!question) return null;
  return (
    <ConfirmDialog
      open
      title={t('attach.visionTitle')}
      message={question.message}
      confirmLabel={question.confirmLabel}
      cancelLabel={question.cancelLabel}
      onConfirm={() => visionQuestions.answer(question.id, true)}
      onCancel={() => visionQuestions.answer(question.id, false)}
    />
  );
}
