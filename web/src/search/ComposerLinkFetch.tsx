// Above the composer: the links of the draft that a send will read, their chips while a send
// reads them, and the notice of links that could not be read.
import { Link2 } from 'lucide-react';
import { useAgentTeamSession } from '@/agents/agentTeamSession';
import { ComposerNotice } from '@/chat/composer/ComposerNotices';
import type { ComposerSlotProps } from '@/chat/composer/composerSlots';
import { useChatState } from '@/chat/state/ChatStateContext';
import { useThreadSearchEnabled } from '@/chat/state/conversationsSlice';
import { useLocalInferenceMode } from '@/chat/state/modelsSlice';
import { useLocale } from '@/locales/LocaleContext';
import { usePendingAttachments } from '@/vault/ComposerAttachments';
import { linkFetchSession, useLinkFetchSession, type LinkFetchNotice } from './linkFetchSession';
import { extractMessageLinks } from './messageLinks';
import { urlFetchErrorText } from './searchTexts';
import { main_model_tools_enabled } from './toolLoop';
import type { UrlFetchProgress } from './urlFetch';
import { useSearchSettings } from './useSearchSettings';

type Translate = ReturnType<typeof useLocale>['t'];
type TranslationKey = Parameters<Translate>[0];

/** Failed links named in the notice; the rest are counted. */
const NOTICE_LINKS = 3;

function reasonText(entry: UrlFetchProgress, t: Translate): string {
  const reason = urlFetchErrorText(entry.error);
  return t(reason.key as TranslationKey, reason.params);
}

/** The notice's title and body: every link failed, or how many did; up to three named. */
export function linkFetchNoticeText(
  notice: LinkFetchNotice,
  t: Translate,
): { title: string; body: string } {
  const { failed, total } = notice;
  const title =
    failed.length === total
      ? t('urlFetch.alert.allFailedTitle')
      : t('urlFetch.alert.partialFailedTitle', { count: failed.length });
  const lines = failed
    .slice(0, NOTICE_LINKS)
    .map((entry) => `${entry.displayUrl} — ${reasonText(entry, t)}`);
  if (failed.length > NOTICE_LINKS)
    lines.push(t('urlFetch.error.moreFailures', { count: failed.length - NOTICE_LINKS }));
  return { title, body: lines.join('\n') };
}

export function LinkFetchFailureNotice() {
  const { t } = useLocale();
  const { notice } = useLinkFetchSession();
  if (!notice) return null;
  const { title, body } = linkFetchNoticeText(notice, t);
  return (
    <ComposerNotice
      testId="link-fetch-failure"
      tone="amber"
      title={title}
      body={body}
      dismissLabel={t('urlFetch.dismissFailureAlert')}
      onDismiss={() => linkFetchSession.dismissNotice()}
    />
  );
}

const STATUS_KEYS = {
  fetching: 'urlFetch.composer.fetching',
  ok: 'urlFetch.composer.ok',
  failed: 'urlFetch.composer.failed',
} as const;

function Chip({ url, status, title }: { url: string; status: string; title: string }) {
  return (
    <li
      data-testid="composer-link-chip"
      data-status={status}
      title={title}
      className="flex max-w-full items-center gap-1 rounded-md border px-2 py-0.5 text-xs"
    >
      <Link2 className="h-3 w-3 shrink-0" aria-hidden="true" />
      <span className="min-w-0 truncate">{url}</span>
      <span className={status === 'failed' ? 'text-destructive' : 'text-muted-foreground'}>
        {title}
      </span>
    </li>
  );
}

/** The model of a send reads no links itself unless it gets the web tools (search on, a model
 *  that may call tools, no agent team): then nothing is read before the send. */
function useLinksReadBeforeSend(): boolean {
  const local = useLocalInferenceMode();
  const model = useChatState((state) => state.chatModels.chosenModel);
  const threadSearch = useThreadSearchEnabled();
  const settings = useSearchSettings(local);
  const team = useAgentTeamSession().on && !local;
  const searchOn = settings.mode !== 'off' && threadSearch;
  return team || !main_model_tools_enabled({ searchOn, modelId: model });
}

export function ComposerLinkChips({ draft }: ComposerSlotProps) {
  const { t } = useLocale();
  const { progress } = useLinkFetchSession();
  const attachments = usePendingAttachments();
  const readBeforeSend = useLinksReadBeforeSend();
  if (progress.length > 0)
    return (
      <ul className="flex flex-wrap gap-1" data-testid="composer-link-chips">
        {progress.map((entry, i) => (
          <Chip
            key={`${entry.url}-${i}`}
            url={entry.displayUrl}
            status={entry.status}
            title={
              entry.status === 'failed'
                ? `${t(STATUS_KEYS.failed)} · ${reasonText(entry, t)}`
                : t(STATUS_KEYS[entry.status])
            }
          />
        ))}
      </ul>
    );
  if (!readBeforeSend) return null;
  const links = extractMessageLinks(
    draft,
    attachments.map((a) => a.fileName),
  );
  if (links.length === 0) return null;
  return (
    <ul className="flex flex-wrap gap-1" data-testid="composer-link-chips">
      {links.map((url) => (
        <Chip key={url} url={url} status="pending" title={t('urlFetch.composer.willFetch')} />
      ))}
    </ul>
  );
}
