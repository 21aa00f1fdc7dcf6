// The sidebar's chat search over the titles, folder paths and previews of the listed chats.
import type { ChatSummary } from './chatStore';

export interface ChatSearchHit {
  summary: ChatSummary;
  tier: 0 | 1 | 2;
}

/** Title matches first, then path, then preview; newest first within a tier. */
export function searchChats(summaries: readonly ChatSummary[], query: string): ChatSearchHit[] {
  const needle = query.trim().toLocaleLowerCase();
  if (!needle) return [];
  const hits: ChatSearchHit[] = [];
  for (const summary of summaries) {
    const pathText = (summary.categoryPath ?? [])
      .filter((segment) => segment.trim() !== '')
      .join(' / ')
      .toLocaleLowerCase();
    let tier: ChatSearchHit['tier'] | null = null;
    if (summary.title.toLocaleLowerCase().includes(needle)) tier = 0;
    else if (pathText.includes(needle)) tier = 1;
    else if (summary.preview.toLocaleLowerCase().includes(needle)) tier = 2;
    if (tier !== null) hits.push({ summary, tier });
  }
  return hits.sort((a, b) => a.tier - b.tier || b.summary.updatedAt - a.summary.updatedAt);
}
