// The links in a user's message: found in the text, fetched as plain text and handed back as
// one block of context for the model, with one progress entry per link for the chips.
import { fetchUrlContent, fileNameOfUrl, type UrlFetchProgress } from './urlFetch';

/** A message's links are fetched up to this many; the rest are left as plain text. */
export const MAX_MESSAGE_LINKS = 5;
/** Each page adds at most this many characters to the context. */
const MAX_PAGE_CHARS = 24000;

const LINK = /\bhttps?:\/\/[^\s<>"'`]+/gi;
const TRAILING = /[.,;:!?)\]}»"'’”]+$/;
const VIDEO_HOSTS = /(^|\.)(youtube\.com|youtu\.be|vimeo\.com|bilibili\.com)$/i;
const VIDEO_FILE = /\.(mp4|mov|webm|mkv|avi|m4v)$/i;
const PRESENTATION_FILE = /\.(ppt|pptx|key)$/i;

/** The http(s) links of the text, in order, each once; links that name an attached file are
 *  left out (the attachment is read instead). */
export function extractMessageLinks(text: string, attachmentNames: string[] = []): string[] {
  const attached = new Set(attachmentNames.map((name) => name.toLowerCase()));
  const links: string[] = [];
  for (const match of text.matchAll(LINK)) {
    const link = match[0].replace(TRAILING, '');
    if (links.includes(link) || attached.has(fileNameOfUrl(link).toLowerCase())) continue;
    links.push(link);
    if (links.length === MAX_MESSAGE_LINKS) break;
  }
  return links;
}

/** A code for links we do not read at all, or null. */
function unsupported(link: string): string | null {
  try {
    const url = new URL(link);
    if (VIDEO_HOSTS.test(url.hostname) || VIDEO_FILE.test(url.pathname))
      return 'video_not_supported';
    if (PRESENTATION_FILE.test(url.pathname)) return 'presentation_not_supported';
  } catch {
    return 'url_not_allowed';
  }
  return null;
}

export interface MessageLinkOptions {
  signal?: AbortSignal;
  allowPrivateFetch?: boolean;
  /** Called with every link's state whenever one of them changes. */
  onProgress?: (entries: UrlFetchProgress[]) => void;
  /** The transport of the page and gateway routes (tests point it at a loopback server). */
  fetchImpl?: typeof fetch;
}

export interface MessageLinks {
  urlFetches: UrlFetchProgress[];
  /** The fetched pages as context for the model; empty when none could be read. */
  contextMarkdown: string;
}

async function readLink(link: string, options: MessageLinkOptions): Promise<string | Error> {
  const refused = unsupported(link);
  if (refused) return new Error(refused);
  const result = await fetchUrlContent({
    url: link,
    signal: options.signal,
    allowPrivateFetch: options.allowPrivateFetch,
    maxPlainTextChars: MAX_PAGE_CHARS,
    fetchImpl: options.fetchImpl,
  });
  if (result.error) return new Error(result.error);
  const text = (result.plainText ?? '').trim();
  return text || new Error('empty_content');
}

/** Fetches the message's links side by side. Never throws for a page that cannot be read: that
 *  link is marked failed with its code. */
export async function fetchMessageLinks(
  text: string,
  attachmentNames: string[],
  options: MessageLinkOptions = {},
): Promise<MessageLinks> {
  const links = extractMessageLinks(text, attachmentNames);
  const entries: UrlFetchProgress[] = links.map((url) => ({
    url,
    displayUrl: url,
    status: 'fetching',
  }));
  const report = () => options.onProgress?.(entries.map((entry) => ({ ...entry })));
  if (links.length > 0) report();
  const pages = await Promise.all(
    links.map(async (url, index) => {
      const page = await readLink(url, options);
      entries[index] =
        page instanceof Error
          ? { url, displayUrl: url, status: 'failed', error: page.message }
          : { url, displayUrl: url, status: 'ok', charCount: page.length };
      report();
      return page instanceof Error ? null : `# Fetched page\n\nURL: ${url}\n\n${page}`;
    }),
  );
  return {
    urlFetches: entries,
    contextMarkdown: pages.filter((page): page is string => page !== null).join('\n\n'),
  };
}
