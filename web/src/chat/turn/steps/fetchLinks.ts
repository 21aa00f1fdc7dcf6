// The links in the user's text, read before the request when the model cannot fetch pages
// itself: their chips on the sent message follow each fetch, a failed link is told in a notice,
// and the pages' text joins the last user message.
import { fetchMessageLinks, extractMessageLinks } from '@/search/messageLinks';
import { urlFetchErrorText } from '@/search/searchTexts';
import type { UrlFetchProgress } from '@/search/urlFetch';
import { readUserMeta, userMessageBody, userMessageContent } from '../modelMessages';
import { mergeIntoLastUserMessage, messageOf, type StepResult, type Turn } from './turn';

/** Failed links named in the notice; the rest are counted. */
const NOTICE_LINKS = 3;

/** Writes the links' states into the meta of the chat's last user message and shows it. */
function chipWriter(turn: Turn): (entries: UrlFetchProgress[]) => Promise<void> {
  const { env, run, chatId } = turn;
  let chain: Promise<unknown> = Promise.resolve();
  return (entries) => {
    const write = async () => {
      const messages = await env.store.getMessages(chatId);
      const user = [...messages].reverse().find((m) => m.role === 'user');
      if (!user) return;
      const meta = readUserMeta(user.content);
      const content = userMessageContent(userMessageBody(user.content), {
        ...meta,
        urlFetches: entries,
      });
      await env.store.updateMessageContent(chatId, user.id, content);
      run.setLiveContent(user.id, content);
      if (env.screen.activeChatId() === chatId) run.showLive(chatId, true);
    };
    chain = chain.then(write, write);
    return chain.then(() => undefined);
  };
}

function noticeOf(turn: Turn, entries: UrlFetchProgress[]): { title: string; body: string } {
  const { t } = turn.env;
  const failed = entries.filter((entry) => entry.status === 'failed');
  const title =
    failed.length === entries.length
      ? t('urlFetch.alert.allFailedTitle')
      : t('urlFetch.alert.partialFailedTitle', { count: failed.length });
  const lines = failed.slice(0, NOTICE_LINKS).map((entry) => {
    const reason = urlFetchErrorText(entry.error);
    return `${entry.displayUrl} — ${t(reason.key, reason.params)}`;
  });
  if (failed.length > NOTICE_LINKS)
    lines.push(t('urlFetch.error.moreFailures', { count: failed.length - NOTICE_LINKS }));
  return { title, body: lines.join('\n') };
}

/** Step: fetch the links of the user's text, unless the model gets the web tools itself. */
export async function fetchLinks(turn: Turn): Promise<StepResult | void> {
  const { env, entry, status, controller } = turn;
  if (turn.modelSideTools) return;
  const attachmentNames = entry.pendingAttachments.map((a) => a.fileName);
  const links = extractMessageLinks(entry.text, attachmentNames);
  if (links.length === 0) return;
  const showChips = chipWriter(turn);
  const pending: Promise<void>[] = [];
  status.show(env.t('urlFetch.composer.fetching'));
  let entries: UrlFetchProgress[];
  let contextMarkdown = '';
  try {
    const found = await fetchMessageLinks(entry.text, attachmentNames, {
      signal: controller.signal,
      onProgress: (progress) => pending.push(showChips(progress)),
      fetchImpl: env.pageTransport,
    });
    entries = found.urlFetches;
    contextMarkdown = found.contextMarkdown;
  } catch (error) {
    if (controller.signal.aborted) return;
    env.log?.('link fetch failed', messageOf(error));
    entries = links.map((url) => ({
      url,
      displayUrl: url,
      status: 'failed',
      error: 'gateway_fetch_failed',
    }));
    pending.push(showChips(entries));
  }
  await Promise.all(pending).catch((error: unknown) => env.log?.('link chips', error));
  status.clear();
  if (entries.some((e) => e.status === 'failed')) {
    const notice = noticeOf(turn, entries);
    env.screen.alert(notice.title, notice.body);
  }
  if (!contextMarkdown) return;
  return { messages: mergeIntoLastUserMessage(turn.messages, contextMarkdown) };
}
