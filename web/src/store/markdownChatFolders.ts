// How the page's markdown store names and finds chat folders below a chat data root: the chats
// folder's name, the slug of a title, a chat's folder name, the title a renamed folder implies,
// and the README texts the store leaves in the root and the chats folder.
import type { MarkdownVolume } from '@/vault/markdownVolume';

export const CHATS_DIR = 'chats';
export const LEGACY_CHATS_DIR = 'conversations';
export const TRANSCRIPT_FILE = 'conversation.md';
export const SCHEDULED_FILE = 'scheduled.json';
export const README_FILE = 'README.txt';

const MAX_SLUG_LENGTH = 72;
const MAX_FOLDER_NAME_LENGTH = 200;
const MIN_SUFFIX_LENGTH = 6;
const MAX_SUFFIX_LENGTH = 32;
const CHAT_ID = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;

export function isValidChatId(chatId: string): boolean {
  return CHAT_ID.test(chatId);
}

/** Fails with "invalid chat id" unless the id is a UUID of versions 1 to 5. */
export function checkChatId(chatId: string): void {
  if (!isValidChatId(chatId)) throw new Error('invalid chat id');
}

/** The id without hyphens, lower-cased. */
export function compactChatId(chatId: string): string {
  return chatId.replace(/-/g, '').toLowerCase();
}

/** The folder name the store uses for its chats in a root holding the given entries. */
export async function resolveChatsDirName(volume: MarkdownVolume): Promise<string> {
  const chatsExists = await volume.exists(CHATS_DIR);
  const chatsIsDir = chatsExists && (await volume.isDirectory(CHATS_DIR));
  if (chatsIsDir) return CHATS_DIR;
  const legacyExists = await volume.exists(LEGACY_CHATS_DIR);
  const legacyIsDir = legacyExists && (await volume.isDirectory(LEGACY_CHATS_DIR));
  if (legacyIsDir || (chatsExists && !legacyExists)) return LEGACY_CHATS_DIR;
  if (legacyExists && !chatsExists) return CHATS_DIR;
  if (chatsExists && legacyExists) {
    throw new Error(
      'invalid data root: both chats and conversations exist but neither is a directory',
    );
  }
  return CHATS_DIR;
}

function guardReservedName(slug: string): string {
  if (/^(con|prn|aux|nul)$/.test(slug)) return `${slug}-folder`;
  if (/^(com|lpt)[0-9]$/.test(slug)) return `${slug}-x`;
  return slug;
}

/** ASCII letters and digits of the title, lower-cased, runs of anything else as one '-'. */
export function titleSlug(title: string): string {
  let slug = '';
  let gap = false;
  for (const ch of title.trim()) {
    if (slug.length >= MAX_SLUG_LENGTH) break;
    if (/^[A-Za-z0-9]$/.test(ch)) {
      if (gap && slug.length > 0) slug += '-';
      slug += ch.toLowerCase();
      gap = false;
    } else {
      gap = true;
    }
  }
  slug = slug.replace(/-+$/, '');
  return guardReservedName(slug === '' ? 'chat' : slug);
}

function checkFolderNameLength(name: string): string {
  if (name.length > MAX_FOLDER_NAME_LENGTH) throw new Error('conversation folder name too long');
  return name;
}

/**
 * A chat's folder name: an untitled chat keeps its full id; a titled one the shortest free
 * prefix (6 to 32 hex digits) of its id. The chat's current name counts as free.
 */
export function folderNameForChat(
  title: string,
  chatId: string,
  namesInParent: readonly string[],
  currentName: string | null,
): string {
  const slug = titleSlug(title);
  if (title.trim().toLowerCase() === 'new chat') return checkFolderNameLength(`${slug}--${chatId}`);
  const taken = new Set(namesInParent);
  const compact = compactChatId(chatId);
  for (let length = MIN_SUFFIX_LENGTH; length <= MAX_SUFFIX_LENGTH; length += 1) {
    const candidate = checkFolderNameLength(`${slug}--${compact.slice(0, length)}`);
    if (candidate === currentName || !taken.has(candidate)) return candidate;
  }
  throw new Error('could not allocate unique folder suffix');
}

/** The title part of a chat's folder name, or null when the name carries none. */
export function folderStemForChat(folderName: string, chatId: string): string | null {
  const name = folderName.trim().toLowerCase();
  const id = chatId.toLowerCase();
  if (name === id) return null;
  let stem: string | null = null;
  if (name.endsWith(`--${id}`)) stem = name.slice(0, name.length - id.length - 2);
  else {
    const compact = compactChatId(chatId);
    for (
      let length = MAX_SUFFIX_LENGTH;
      length >= MIN_SUFFIX_LENGTH && stem === null;
      length -= 1
    ) {
      const suffix = `--${compact.slice(0, length)}`;
      if (name.endsWith(suffix)) stem = name.slice(0, name.length - suffix.length);
    }
  }
  return stem ? stem : null;
}

/** "my-trip" gives "My Trip". */
export function titleFromStem(stem: string): string {
  return stem
    .split('-')
    .filter((piece) => piece !== '')
    .map((piece) => piece.charAt(0).toUpperCase() + piece.slice(1).toLowerCase())
    .join(' ');
}

export function chatsReadmeText(chatsDir: string): string {
  return [
    `Quorvel — ${chatsDir}/`,
    '',
    '• Each chat is a subfolder: a short title slug plus `--` and either the full chat UUID (initial "New chat") or a short hex id derived from the UUID once titled.',
    `• Optional category folders mirror the sidebar (YAML categoryPath), e.g. work/planning/my-topic--a1b2c3/ under ${chatsDir}/; uncategorized chats sit directly under ${chatsDir}/.`,
    '• The transcript is conversation.md (UTF-8). Open it in any text editor.',
    '• Skill drafts and local skill copies live under skills/ at the data root (see README.txt there).',
    '• Titles and timestamps live in the YAML header; renaming the folder to match a new title is optional — the app updates it when you rename the chat in the UI.',
    '• Do not delete the --- YAML blocks or ## headings if you want the app to keep reading the file.',
    '',
  ].join('\n');
}

export const ROOT_README_TEXT = [
  'Quorvel — data folder',
  '',
  '• chats/ — each chat is a subfolder with conversation.md (optional scheduled.json).',
  '  Legacy installs may still use conversations/ instead of chats/.',
  '• skills/drafts/ — unpublished skill drafts (*.skill.md); not on Arbello until you publish in the app.',
  '• skills/published/ — local copies of skills you opened or published (*.skill.md).',
  '• team-vault/reference/ — shared reference files for your team (PDF, DOCX, images, text).',
  '  Ingest manifests live in team-vault/.manifest/; chunk indexes in team-vault/.chunks/.',
  '• shared-context/ — lasting folder knowledge packs (fetched pages, notes); inherited by chats in that folder.',
  '',
  'You can edit these files in any text editor; keep YAML frontmatter intact so the app can read them.',
  '',
].join('\n');

/** True when the names hold "README.txt" or "README.txt.md" in any letter case. */
export function holdsReadme(names: readonly string[]): boolean {
  return names.some((name) => {
    const lower = name.toLowerCase();
    return lower === 'readme.txt' || lower === 'readme.txt.md';
  });
}
