// The links in a user's message: found in the text, fetched as plain text and handed back as
// one block of context for the model, with one progress entry per link for the chips. A link
// to a picture gives the picture, prepared as attached pictures are, for the vision decision.
import { bytesToBase64 } from '@/channel/base64url';
import { prepareImageForSend, type ImageCodec } from '@/vault/imagePrep';
import { MAX_IMAGE_BYTES, MAX_IMAGES_PER_MESSAGE } from '@/vault/ingestTypes';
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
/** Pictures the engines take, as attached pictures are. */
const PICTURE_TYPES = new Set(['image/png', 'image/jpeg', 'image/webp', 'image/gif']);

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
  /** Decodes and re-encodes pictures; the browser's by default. */
  codec?: ImageCodec;
}

/** A picture a link gave, ready to go with the message. */
export interface LinkImage {
  url: string;
  base64: string;
  mime: string;
}

export interface MessageLinks {
  urlFetches: UrlFetchProgress[];
  /** The fetched pages as context for the model; empty when none could be read. */
  contextMarkdown: string;
  /** Pictures among the links, at most as many as a message takes. */
  visionImages: LinkImage[];
}

type LinkContent = { text: string } | { image: LinkImage } | Error;

async function readLink(link: string, options: MessageLinkOptions): Promise<LinkContent> {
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
  const mime = result.contentType.toLowerCase();
  if (result.bytes && PICTURE_TYPES.has(mime)) {
    const bytes = result.bytes;
    if (bytes.length > MAX_IMAGE_BYTES) return new Error('response_too_large');
    const prepared = await prepareImageForSend(bytes, mime, options.codec).catch(() => null);
    if (!prepared) return new Error('empty_content');
    return { image: { url: link, base64: bytesToBase64(prepared.bytes), mime: prepared.mime } };
  }
  const text = (result.plainText ?? '').trim();
  return text ? { text } : new Error('empty_content');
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
  const contents = await Promise.all(
    links.map(async (url, index) => {
      const content = await readLink(url, options);
      entries[index] =
        content instanceof Error
          ? { url, displayUrl: url, status: 'failed', error: content.message }
          : 'text' in content
            ? { url, displayUrl: url, status: 'ok', charCount: content.text.length }
            : { url, displayUrl: url, status: 'ok' };
      report();
      return content;
    }),
  );
  const pages: string[] = [];
  const visionImages: LinkImage[] = [];
  contents.forEach((content, index) => {
    if (content instanceof Error) return;
    if ('text' in content) pages.push(`# Fetched page\n\nURL: ${links[index]}\n\n${content.text}`);
    else if (visionImages.length < MAX_IMAGES_PER_MESSAGE) visionImages.push(content.image);
  });
  return { urlFetches: entries, contextMarkdown: pages.join('\n\n'), visionImages };
}
