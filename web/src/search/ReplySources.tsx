// The web sources of a reply, shown under it from its stored source catalog: the same
// "### Web sources" list the turn appends to the final text (the cited numbers when the answer
// cites any, else all of them).
import type { SourceCatalogEntry } from '@/chat/reply/assistantMeta';
import { SafeMarkdown } from '@/kit/markdown/SafeMarkdown';
import { append_web_sources } from './webToolGuidance';

export function replySourcesText(answer: string, catalog: readonly SourceCatalogEntry[]): string {
  const hits = catalog.map((entry, i) => ({
    title: entry.title,
    url: entry.url,
    snippet: '',
    refIndex: entry.index ?? i + 1,
  }));
  const body = answer.trimEnd();
  return append_web_sources(body, { hits }).slice(body.length).trim();
}

export function ReplySources({
  answer,
  catalog,
}: {
  answer: string;
  catalog: readonly SourceCatalogEntry[] | undefined;
}) {
  if (!catalog || catalog.length === 0) return null;
  const text = replySourcesText(answer, catalog);
  if (text === '') return null;
  return (
    <div data-testid="reply-sources" className="min-w-0 px-3 text-xs text-muted-foreground">
      <SafeMarkdown text={text} />
    </div>
  );
}
