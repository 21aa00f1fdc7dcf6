// The composer's notices that follow the chat state: the local model server could not be
// reached for a send, replies of the thread keep looping, and what a confidential send still
// needs. Each shows nothing when its state is absent.
import type { ReactNode } from 'react';
import { requestSignIn } from '@/auth/requestSignIn';
import { Button } from '@/kit/Button';
import { useLocale } from '@/locales/LocaleContext';
import { useChatActions, useChatState } from '../state/ChatStateContext';
import { useLocalInferenceUnavailableNotice } from '../state/composerSlice';
import { useIsSending } from '../state/runSlice';

type Translate = ReturnType<typeof useLocale>['t'];
type TranslationKey = Parameters<Translate>[0];

const TONES = {
  amber: 'border-amber-400 bg-amber-50 dark:bg-amber-950',
  red: 'border-destructive/40 bg-destructive/10',
} as const;

/** A notice above the composer: title, body (line breaks kept), actions and a dismiss button. */
export function ComposerNotice(props: {
  testId: string;
  tone: keyof typeof TONES;
  title: string;
  body: string;
  dismissLabel: string;
  onDismiss: () => void;
  children?: ReactNode;
}) {
  return (
    <div
      role="status"
      data-testid={props.testId}
      className={`flex items-start gap-2 rounded-md border p-2 text-xs ${TONES[props.tone]}`}
    >
      <div className="flex-1 space-y-1">
        <p className="font-medium">{props.title}</p>
        <p className="whitespace-pre-line text-muted-foreground">{props.body}</p>
        {props.children ? <div className="flex flex-wrap gap-2 pt-1">{props.children}</div> : null}
      </div>
      <Button size="sm" variant="ghost" aria-label={props.dismissLabel} onClick={props.onDismiss}>
        ×
      </Button>
    </div>
  );
}

export function LocalInferenceUnavailableNotice() {
  const { t } = useLocale();
  const chat = useChatActions();
  const shown = useLocalInferenceUnavailableNotice();
  if (!shown) return null;
  return (
    <ComposerNotice
      testId="local-inference-unavailable"
      tone="amber"
      title={t('localInference.unavailable.title')}
      body={t('localInference.unavailable.body')}
      dismissLabel={t('localInference.unavailable.dismiss')}
      onDismiss={chat.dismissLocalInferenceUnavailable}
    >
      <Button
        size="sm"
        variant="outline"
        onClick={() => chat.openSettingsFocus({ category: 'inference', sub: 'local' })}
      >
        {t('localInference.unavailable.configure')}
      </Button>
      <Button size="sm" variant="outline" onClick={chat.resumeInterruptedSendWithConfidential}>
        {t('localInference.unavailable.useConfidential')}
      </Button>
    </ComposerNotice>
  );
}

export function ThreadQualityNotice() {
  const { t } = useLocale();
  const chat = useChatActions();
  const count = useChatState((state) => state.activeThreadCollapseCount);
  const dismissed = useChatState((state) => state.threadQualityBannerDismissed);
  const isSending = useIsSending();
  if (count < 1 || dismissed) return null;
  return (
    <ComposerNotice
      testId="thread-quality"
      tone="amber"
      title={t('threadQuality.bannerTitle')}
      body={t('threadQuality.bannerBody')}
      dismissLabel={t('threadQuality.dismissBanner')}
      onDismiss={chat.dismissThreadQualityBanner}
    >
      <Button
        size="sm"
        variant="outline"
        disabled={isSending}
        onClick={chat.regenerateLastRepetitionAssistant}
      >
        {t('threadQuality.regenerate')}
      </Button>
      <Button size="sm" variant="outline" disabled={isSending} onClick={chat.createChat}>
        {t('threadQuality.newThread')}
      </Button>
      {count >= 2 ? (
        <Button
          size="sm"
          variant="outline"
          disabled={isSending}
          onClick={chat.summarizeAndContinueThread}
        >
          {t('threadQuality.summarizeContinue')}
        </Button>
      ) : null}
    </ComposerNotice>
  );
}

export function HostedSetupGuidanceNotice() {
  const { t } = useLocale();
  const chat = useChatActions();
  const guidance = useChatState((state) => state.hostedSetupGuidance);
  if (!guidance) return null;
  return (
    <ComposerNotice
      testId="hosted-setup-guidance"
      tone={guidance.tone}
      title={t(guidance.titleKey as TranslationKey)}
      body={t(guidance.bodyKey as TranslationKey, { detail: guidance.detail ?? '' })}
      dismissLabel={t('confidential.setup.dismissAlert')}
      onDismiss={chat.dismissHostedSetupGuidance}
    >
      {guidance.kind === 'sign_in' ? (
        <Button size="sm" variant="outline" onClick={() => requestSignIn()}>
          {t('confidential.setup.signIn')}
        </Button>
      ) : null}
      {guidance.openSettings ? (
        <Button size="sm" variant="outline" onClick={chat.openConfidentialSettings}>
          {t('confidential.setup.openSettings')}
        </Button>
      ) : null}
    </ComposerNotice>
  );
}
