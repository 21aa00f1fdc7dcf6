// The help sheet: in quick mode the slash commands, in ask mode an answer to the user's question
// from the built-in manual, streamed by the task model over the route the chat would use.
// One answer runs at a time; closing the sheet or asking something else aborts it.
import { Loader2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import type { InferenceTransport } from '@/chat/ChatContext';
import { SLASH_ENTRIES } from '@/chat/composer/slashCommands';
import { SafeMarkdown } from '@/kit/markdown/SafeMarkdown';
import { Sheet, SheetContent, SheetDescription, SheetTitle } from '@/kit/Sheet';
import { useLocale } from '@/locales/LocaleContext';
import type { AppLocale } from '@/locales/i18n';
import { streamHelpFromManual, type HelpRouteDeps, defaultHelpRouteDeps } from './helpAnswers';
import { helpManualVersion } from './helpManual';

export const HOSTED_PREPARE_TIMEOUT_MS = 45_000;

export interface HelpSheetProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  mode: 'quick' | 'ask';
  question: string;
  /** Tells two equal requests apart: asking the same question again runs it again. */
  requestSeq?: number;
  taskModel: string | null;
  locale: AppLocale;
  resolveInferenceTransportForOperation: () => InferenceTransport;
  prepareHostedTaskModel: () => Promise<boolean>;
  routeDeps?: HelpRouteDeps;
}

interface AnswerState {
  answer: string | null;
  preparing: boolean;
  loading: boolean;
  error: string | null;
}

const IDLE: AnswerState = { answer: null, preparing: false, loading: false, error: null };

function isAbort(error: unknown): boolean {
  return (error as { name?: unknown } | null)?.name === 'AbortError';
}

export default function HelpSheet({
  open,
  onOpenChange,
  mode,
  question,
  requestSeq = 0,
  taskModel,
  locale,
  resolveInferenceTransportForOperation,
  prepareHostedTaskModel,
  routeDeps = defaultHelpRouteDeps,
}: HelpSheetProps) {
  const { t } = useLocale();
  // The texts are read when shown: texts that arrive while a question runs (a new `t`) must not
  // ask the engine again, nor leave the first run's trust step going beside a second one.
  const tRef = useRef(t);
  tRef.current = t;
  const [state, setState] = useState<AnswerState>(IDLE);
  const ask = mode === 'ask';

  useEffect(() => {
    const t: typeof tRef.current = (key, params) => tRef.current(key, params);
    setState(IDLE);
    if (!open || !ask) return undefined;
    const trimmed = question.trim();
    if (trimmed === '' || !taskModel) {
      setState({ ...IDLE, error: t('slash.help.noTaskModel') });
      return undefined;
    }
    const route = resolveInferenceTransportForOperation();
    if (!route.ok) {
      setState({ ...IDLE, error: t('localInference.unavailable.body') });
      return undefined;
    }
    const controller = new AbortController();
    let prepareTimer: ReturnType<typeof setTimeout> | null = null;
    let current = true;
    const update = (patch: Partial<AnswerState>) => {
      if (!controller.signal.aborted) setState((current) => ({ ...current, ...patch }));
    };
    const aborted = new Promise<false>((resolve) =>
      controller.signal.addEventListener('abort', () => resolve(false)),
    );

    void (async () => {
      if (route.transport === 'hosted') {
        update({ preparing: true });
        prepareTimer = setTimeout(() => {
          update({ error: t('slash.help.kivNotReady'), preparing: false, loading: false });
          controller.abort();
        }, HOSTED_PREPARE_TIMEOUT_MS);
        const ready = await Promise.race([prepareHostedTaskModel().catch(() => false), aborted]);
        clearTimeout(prepareTimer);
        prepareTimer = null;
        if (controller.signal.aborted) return;
        if (!ready) {
          update({ error: t('slash.help.kivNotReady'), preparing: false });
          return;
        }
      }
      update({ preparing: false, loading: true });
      let received = '';
      try {
        await streamHelpFromManual(
          {
            question: trimmed,
            locale,
            baseUrl: route.baseUrl,
            transport: route.transport,
            taskModel,
            signal: controller.signal,
            onDelta: (text) => {
              received = text;
              update({ answer: text });
            },
          },
          routeDeps,
        );
        if (received.trim() === '') update({ error: t('chat.error.emptyReply') });
      } catch (error) {
        // Closing the sheet or asking again aborts quietly; the answer's own time limit does not:
        // a question that got nothing back says so instead of leaving an empty sheet.
        if (controller.signal.aborted) return;
        if (!isAbort(error))
          update({ error: error instanceof Error ? error.message : String(error) });
        else if (received.trim() === '') update({ error: t('alert.chatTimedOutTitle') });
      } finally {
        // An answer cut by its time limit stays as it is; only the flags end.
        if (current) setState((now) => ({ ...now, loading: false, preparing: false }));
      }
    })();

    return () => {
      current = false;
      if (prepareTimer) clearTimeout(prepareTimer);
      controller.abort();
    };
    // A new request (open, mode, question, model or another ask) starts a new run.
  }, [
    open,
    ask,
    question,
    taskModel,
    requestSeq,
    locale,
    resolveInferenceTransportForOperation,
    prepareHostedTaskModel,
    routeDeps,
  ]);

  return (
    <Sheet open={open} onOpenChange={onOpenChange}>
      <SheetContent side="right" data-testid="help-sheet" className="flex flex-col gap-3">
        <SheetTitle>{ask ? t('slash.help.sheetAsk') : t('slash.help.sheetQuick')}</SheetTitle>
        {ask ? (
          <SheetDescription data-testid="help-question">{question}</SheetDescription>
        ) : (
          <SheetDescription>{t('slash.help.quickIntro')}</SheetDescription>
        )}
        <div className="min-h-0 flex-1 overflow-y-auto">
          {!ask && (
            <ul className="flex flex-col gap-2" data-testid="help-commands">
              {SLASH_ENTRIES.map((entry) => (
                <li key={entry.text} className="flex flex-col">
                  <code className="font-mono text-sm">{entry.text}</code>
                  <span className="text-sm text-muted-foreground">{t(entry.descriptionKey)}</span>
                </li>
              ))}
            </ul>
          )}
          {ask && (state.preparing || (state.loading && !state.answer)) && (
            <p className="flex items-center gap-2 text-sm text-muted-foreground">
              <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
              {state.preparing ? t('slash.help.preparing') : t('slash.help.loading')}
            </p>
          )}
          {ask && state.error && (
            <p role="alert" data-testid="help-error" className="text-sm text-destructive">
              {state.error}
            </p>
          )}
          {ask && state.answer && (
            <div data-testid="help-answer" data-streaming={state.loading} className="text-sm">
              <SafeMarkdown text={state.answer} streaming={state.loading} />
            </div>
          )}
        </div>
        <footer className="text-xs text-muted-foreground">
          {t('slash.help.manualVersion', { version: helpManualVersion })}
        </footer>
      </SheetContent>
    </Sheet>
  );
}
