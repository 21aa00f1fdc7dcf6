// Citation renumbering across the workers of a team: each worker numbered its sources from
// 1; the merged list numbers every distinct URL once and the markers follow it.
import { merge_search_hits, searchHitUrlKey, type SearchHit } from '@/search/searchHits';

export interface CitingWorker {
  content: string;
  searchHits?: SearchHit[];
}

export function renumberTeamCitations<W extends CitingWorker>(
  workers: readonly W[],
): { workers: W[]; hits: SearchHit[] } {
  const hits = merge_search_hits(workers.map((w) => w.searchHits ?? []));
  const byUrl = new Map(hits.map((hit) => [searchHitUrlKey(hit.url), hit.refIndex!]));
  const renumbered = workers.map((worker) => {
    const own = worker.searchHits ?? [];
    const local = new Map<number, number>();
    own.forEach((hit, index) => {
      const merged = byUrl.get(searchHitUrlKey(hit.url));
      if (merged !== undefined) local.set(hit.refIndex ?? index + 1, merged);
    });
    const content = worker.content.replace(
      /\[(\d{1,3}(?:\s*[,;&]\s*\d{1,3})*)\](?!\()/g,
      (marker, inner: string) => {
        const numbers = inner.split(/\s*[,;&]\s*/).map(Number);
        if (numbers.some((n) => !local.has(n))) return marker;
        const mapped = [...new Set(numbers.map((n) => local.get(n)!))];
        return `[${mapped.join(', ')}]`;
      },
    );
    return { ...worker, content };
  });
  return { workers: renumbered, hits };
}
