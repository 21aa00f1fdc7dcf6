// The chat list read a page at a time: the newest chats first, so the sidebar can draw them at
// once, then the rest from where they ended. A page replaces whatever stood from its offset on
// (the host starts a page earlier when the list changed after the first page), so once the last
// page is in, the gathered list is the whole list, newest first.
import type { ChatSummary } from './chatStore';

export interface SummaryPage {
  summaries: ChatSummary[];
  /** Where the page's first chat stands in the whole list. */
  offset: number;
  /** The cursor of the next page; null after the last page. */
  next: string | null;
}

export type ReadSummaryPage = (cursor: string | null, limit: number) => Promise<SummaryPage>;

/** A sidebar's height of chats and some to spare: as few as the first frame needs to draw. */
export const FIRST_PAGE_SIZE = 50;
/** Each later page: small enough that taking it in does not hold a frame back for long. */
export const LATER_PAGE_SIZE = 500;

/**
 * Reads every page. `onFirstRows` gets the first page when more is to come, and the rest is read
 * once what it returns has settled (so the rows can be drawn first); the promise gives the whole
 * list. A page that would leave a gap (its offset past what was gathered) fails.
 */
export async function gatherSummaryPages(
  read: ReadSummaryPage,
  onFirstRows?: (rows: ChatSummary[]) => void | Promise<void>,
): Promise<ChatSummary[]> {
  const list: ChatSummary[] = [];
  let page = await read(null, FIRST_PAGE_SIZE);
  for (let first = true; ; first = false) {
    if (page.offset > list.length) throw new Error('chat list page out of order');
    list.length = page.offset;
    list.push(...page.summaries);
    if (page.next === null) return list;
    if (first) await onFirstRows?.(list.slice());
    page = await read(page.next, LATER_PAGE_SIZE);
  }
}
