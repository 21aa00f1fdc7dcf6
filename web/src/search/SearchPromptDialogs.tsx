// The search questions over the whole window: the review of the prepared search terms and the
// consent to send a redacted copy of the message to an endpoint. Escape or a press outside
// answers the safe way (edit the message; no consent).
import { useEffect, useId, useState, type ReactNode } from 'react';
import { Button } from '@/kit/Button';
import { ModalScrim } from '@/kit/ModalScrim';
import { useLocale } from '@/locales/LocaleContext';
import type { TranslationKey } from '@/locales/en';
import type { TranslationParams } from '@/locales/i18n';
import { dismissedAnswer, searchPrompts, type SearchPrompt } from './searchPrompts';

type Translate = (key: TranslationKey, params?: TranslationParams) => string;

/** The line that says why term preparation failed. */
export function consentReasonText(
  t: Translate,
  reason: string,
  detail?: string,
  seconds = 30,
): string {
  switch (reason) {
    case 'prep_timeout':
    case 'prep_timeout_or_aborted':
    case 'aborted':
      return t('search.rawConsentReasonTimeout', { seconds });
    case 'prep_json_parse':
      return t('search.rawConsentReasonJsonParse');
    case 'prep_json_empty':
      return t('search.rawConsentReasonJsonEmpty');
    case 'prep_aborted':
      return t('search.rawConsentReasonAborted');
    case 'upstream_error':
      return t('search.rawConsentReasonUpstream', { detail: detail ?? '' });
    case 'task_model_unconfigured':
      return t('search.rawConsentReasonUnconfigured');
    case 'empty_user_message':
      return t('search.rawConsentReasonEmptyMessage');
    default:
      return t('search.rawConsentReasonOther', { reason });
  }
}

function PromptFrame({
  prompt,
  title,
  children,
}: {
  prompt: SearchPrompt;
  title: string;
  children: ReactNode;
}) {
  const titleId = useId();
  const dismiss = () => searchPrompts.answer(prompt.id, dismissedAnswer(prompt));
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') dismiss();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });
  return (
    <ModalScrim testId="search-prompt-scrim" busy={false} onCancel={dismiss}>
      <div
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={titleId}
        data-testid={`search-${prompt.kind}-dialog`}
        className="w-full max-w-lg rounded-lg border border-border/60 bg-popover p-4 text-popover-foreground shadow-2xl"
      >
        <h2 id={titleId} className="text-sm font-semibold">
          {title}
        </h2>
        {children}
      </div>
    </ModalScrim>
  );
}

function Choices({
  prompt,
  choices,
}: {
  prompt: SearchPrompt;
  choices: { label: string; answer: string; brand?: boolean }[];
}) {
  return (
    <div className="mt-5 flex flex-wrap justify-end gap-2">
      {choices.map((choice) => (
        <Button
          key={choice.answer}
          variant={choice.brand ? 'brand' : 'outline'}
          data-testid={`search-prompt-${choice.answer}`}
          onClick={() =>
            searchPrompts.answer(
              prompt.id,
              choice.answer as Parameters<typeof searchPrompts.answer>[1],
            )
          }
        >
          {choice.label}
        </Button>
      ))}
    </div>
  );
}

export function SearchPromptDialogs() {
  const { t } = useLocale();
  const [prompt, setPrompt] = useState<SearchPrompt | null>(() => searchPrompts.current());
  useEffect(() => {
    setPrompt(searchPrompts.current());
    return searchPrompts.subscribe(setPrompt);
  }, []);
  if (!prompt) return null;

  if (prompt.kind === 'preview') {
    const { request } = prompt;
    return (
      <PromptFrame prompt={prompt} title={t('search.queriesPreviewTitle')}>
        <p className="mt-3 text-sm text-muted-foreground">{t('search.queriesPreviewBody')}</p>
        {request.prepFailed && request.prepFailureReason ? (
          <p className="mt-2 text-xs text-muted-foreground">
            {consentReasonText(t, request.prepFailureReason, request.prepFailureDetail)}
          </p>
        ) : null}
        <p className="mt-2 text-xs text-muted-foreground">
          {t('search.queriesPreviewTier', {
            tier: t(
              request.tier === 'research' ? 'composer.searchResearch' : 'composer.searchExpert',
            ),
          })}
        </p>
        <blockquote className="mt-2 border-l-2 pl-2 text-xs italic">
          {request.userTextPreview}
        </blockquote>
        <ol data-testid="search-preview-queries" className="mt-3 list-decimal pl-5 text-sm">
          {request.queries.map((query, i) => (
            <li key={`${i}-${query}`}>{query}</li>
          ))}
        </ol>
        <Choices
          prompt={prompt}
          choices={[
            { label: t('search.queriesPreviewEdit'), answer: 'edit_message' },
            { label: t('search.queriesPreviewSkip'), answer: 'skip_search' },
            { label: t('search.queriesPreviewProceed'), answer: 'proceed', brand: true },
          ]}
        />
      </PromptFrame>
    );
  }

  const { request } = prompt;
  return (
    <PromptFrame prompt={prompt} title={t('search.rawConsentTitle')}>
      <p className="mt-3 text-sm text-muted-foreground">
        {t('search.rawConsentBody', { endpoint: request.endpointLabel })}
      </p>
      <p className="mt-2 text-xs text-muted-foreground">
        {consentReasonText(
          t,
          request.reason,
          request.reasonDetail,
          Math.round(request.timeoutMs / 1000),
        )}
      </p>
      <pre
        data-testid="search-consent-preview"
        className="mt-3 max-h-48 overflow-auto whitespace-pre-wrap break-words rounded-md bg-muted p-2 text-xs"
      >
        {request.preview}
      </pre>
      <Choices
        prompt={prompt}
        choices={[
          { label: t('search.rawConsentDeny'), answer: 'deny' },
          { label: t('search.rawConsentOnce'), answer: 'allow_once' },
          { label: t('search.rawConsentAlways'), answer: 'allow_always', brand: true },
        ]}
      />
    </PromptFrame>
  );
}
