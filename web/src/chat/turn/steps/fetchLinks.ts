// The links in the user's text, read before the request when the model cannot fetch pages
// itself: their chips (on the sent message and above the composer) follow each fetch, failed
// links stay in a notice above the composer, the pages' text joins the last user message, and
// pictures among them go through the vision decision.
import {
  fetchMessageLinks,
  extractMessageLinks,
  type LinkImage,
  type MessageLinks,
} from '@/search/messageLinks';
import { linkFetchSession } from '@/search/linkFetchSession';
import type { UrlFetchProgress } from '@/search/urlFetch';
import type { ModelMessage } from '@/channel';
import { readUserMeta, userMessageBody, userMessageContent } from '../modelMessages';
import { cancelForPictures } from './contextPacks';
import { mergeIntoLastUserMessage, messageOf, type StepResult, type Turn } from './turn';

/** Writes the links' states into the meta of the chat's last user message and shows it. */
function chipWriter(turn: Turn): (entries: UrlFetchProgress[]) => Promise<void> {
  const { env, run, chatId } = turn;
  let chain: Promise<unknown> = Promise.resolve();
  return (entries) => {
    linkFetchSession.progress(entries);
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

/** The pictures go with the last user message, each named in the context. */
function withPictures(messages: ModelMessage[], images: LinkImage[]): ModelMessage[] {
  const notes = images.map(
    (image) =>
      `# Fetched image\n\nURL: ${image.url}\n\n_The image is attached to this user message for the vision model._`,
  );
  const merged = mergeIntoLastUserMessage(messages, notes.join('\n\n'));
  const last = merged[merged.length - 1]!;
  const attached = images.map((image) => ({ base64: image.base64, mediaType: image.mime }));
  return [...merged.slice(0, -1), { ...last, images: [...(last.images ?? []), ...attached] }];
}

/** Step: fetch the links of the user's text, unless the model gets the web tools itself. */
export async function fetchLinks(turn: Turn): Promise<StepResult | void> {
  const { env, entry, status, controller } = turn;
  if (turn.modelSideTools) return;
  const attachmentNames = entry.pendingAttachments.map((a) => a.fileName);
  const links = extractMessageLinks(entry.text, attachmentNames);
  if (links.length === 0) return;
  linkFetchSession.start([]);
  const showChips = chipWriter(turn);
  const pending: Promise<void>[] = [];
  status.show(env.t('urlFetch.composer.fetching'));
  let found: MessageLinks;
  try {
    found = await fetchMessageLinks(entry.text, attachmentNames, {
      signal: controller.signal,
      onProgress: (progress) => pending.push(showChips(progress)),
      fetchImpl: env.pageTransport,
    });
  } catch (error) {
    if (controller.signal.aborted) {
      linkFetchSession.finish([]);
      return;
    }
    env.log?.('link fetch failed', messageOf(error));
    const urlFetches = links.map((url): UrlFetchProgress => ({
      url,
      displayUrl: url,
      status: 'failed',
      error: 'gateway_fetch_failed',
    }));
    pending.push(showChips(urlFetches));
    found = { urlFetches, contextMarkdown: '', visionImages: [] };
  }
  await Promise.all(pending).catch((error: unknown) => env.log?.('link chips', error));
  status.clear();
  linkFetchSession.finish(found.urlFetches);

  let messages = mergeIntoLastUserMessage(turn.messages, found.contextMarkdown);
  if (found.visionImages.length === 0) return { messages };
  const choice = env.decideVision
    ? await env.decideVision(found.visionImages.length)
    : 'send_with_images';
  if (choice === 'cancel') return cancelForPictures(turn);
  if (choice === 'send_with_images') messages = withPictures(messages, found.visionImages);
  // The vision decision may have switched the chat model.
  return { messages, model: env.chosenModel() ?? turn.model };
}
