// The built-in user manual: one Markdown file per article and locale, bundled at build time and
// split into sections (the article's heading with its introduction, then one section per "## ").
import type { AppLocale } from '@/locales/i18n';

export const helpManualVersion = '1';

export interface HelpArticleSection {
  id: string;
  fileId: string;
  title: string;
  locale: AppLocale;
  headings: string[];
  body: string;
}

/** Lower-case, every run of characters that are neither letters nor digits (any script) → "-". */
export function slugifyTitle(title: string): string {
  return title
    .toLowerCase()
    .replace(/[^\p{L}\p{N}]+/gu, '-')
    .replace(/^-+|-+$/g, '');
}

const ARTICLE_TITLE = /^# (.+)$/;
const SECTION_TITLE = /^## (.+)$/;

/** Splits one article into its sections; fails on a file that does not start with "# title". */
export function parseArticle(
  fileId: string,
  locale: AppLocale,
  markdown: string,
): HelpArticleSection[] {
  const lines = markdown.replace(/\r\n?/g, '\n').split('\n');
  const first = lines.findIndex((line) => line.trim() !== '');
  const articleMatch = first >= 0 ? ARTICLE_TITLE.exec(lines[first]!) : null;
  if (!articleMatch) throw new Error(`help article ${locale}/${fileId} does not start with "# "`);
  const articleTitle = articleMatch[1]!.trim();

  const parts: { title: string; lines: string[] }[] = [
    { title: articleTitle, lines: [`# ${articleTitle}`] },
  ];
  let inFence = false;
  for (const line of lines.slice(first + 1)) {
    if (line.startsWith('```')) inFence = !inFence;
    const sectionMatch = inFence ? null : SECTION_TITLE.exec(line);
    if (sectionMatch) parts.push({ title: sectionMatch[1]!.trim(), lines: [] });
    else parts[parts.length - 1]!.lines.push(line);
  }

  return parts.map((part, index) => ({
    id: `${fileId}--${slugifyTitle(part.title)}`,
    fileId,
    title: part.title,
    locale,
    headings: index === 0 ? [articleTitle] : [articleTitle, part.title],
    body: part.lines.join('\n').trim(),
  }));
}

/** Builds a locale's document from its files (path → Markdown), articles in file-id order. */
export function buildHelpDocument(
  locale: AppLocale,
  files: Record<string, string>,
): HelpArticleSection[] {
  return Object.entries(files)
    .map(([path, markdown]) => ({
      fileId: path.slice(path.lastIndexOf('/') + 1).replace(/\.md$/, ''),
      markdown,
    }))
    .sort((a, b) => (a.fileId < b.fileId ? -1 : a.fileId > b.fileId ? 1 : 0))
    .flatMap(({ fileId, markdown }) => parseArticle(fileId, locale, markdown));
}

const helpDocuments: Partial<Record<AppLocale, HelpArticleSection[]>> = {
  en: buildHelpDocument(
    'en',
    import.meta.glob<string>('./manual/en/*.md', { query: '?raw', import: 'default', eager: true }),
  ),
  'zh-CN': buildHelpDocument(
    'zh-CN',
    import.meta.glob<string>('./manual/zh-CN/*.md', {
      query: '?raw',
      import: 'default',
      eager: true,
    }),
  ),
};

/** The Chinese document for "zh-CN", the English one for anything else. */
export function helpSectionsForLocale(locale: AppLocale | string): readonly HelpArticleSection[] {
  return helpDocuments[locale === 'zh-CN' ? 'zh-CN' : 'en'] ?? [];
}

/** The privacy article's section bodies in order, separated by a blank line. */
export function privacyIntroText(locale: AppLocale | string): string {
  return helpSectionsForLocale(locale)
    .filter((section) => section.fileId === 'privacy-intro')
    .map((section) => section.body.trim())
    .join('\n\n');
}
