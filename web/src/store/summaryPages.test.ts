import { describe, expect, it } from 'vitest';
import type { ChatSummary } from './chatStore';
import {
  FIRST_PAGE_SIZE,
  gatherSummaryPages,
  LATER_PAGE_SIZE,
  type SummaryPage,
} from './summaryPages';

const chat = (id: string): ChatSummary => ({
  id,
  title: id,
  updatedAt: 0,
  preview: '',
  expiresAt: null,
});
const page = (ids: string[], offset: number, next: string | null): SummaryPage => ({
  summaries: ids.map(chat),
  offset,
  next,
});

function reader(pages: SummaryPage[]) {
  const asked: [string | null, number][] = [];
  const read = async (cursor: string | null, limit: number) => {
    asked.push([cursor, limit]);
    const next = pages[asked.length - 1];
    if (!next) throw new Error('read past the last page');
    return next;
  };
  return { read, asked };
}

describe('gatherSummaryPages', () => {
  it.each<{ name: string; pages: SummaryPage[]; whole: string[]; firstRows: string[] | null }>([
    {
      name: 'one page holds the whole list',
      pages: [page(['a', 'b'], 0, null)],
      whole: ['a', 'b'],
      firstRows: null,
    },
    {
      name: 'later pages follow the first',
      pages: [page(['a', 'b'], 0, 'c2'), page(['c', 'd'], 2, 'c4'), page(['e'], 4, null)],
      whole: ['a', 'b', 'c', 'd', 'e'],
      firstRows: ['a', 'b'],
    },
    {
      name: 'a page that starts earlier replaces what stood from its offset on',
      pages: [page(['a', 'b', 'c'], 0, 'c3'), page(['z', 'a'], 0, 'c2'), page(['b', 'c'], 2, null)],
      whole: ['z', 'a', 'b', 'c'],
      firstRows: ['a', 'b', 'c'],
    },
  ])('$name', async ({ pages, whole, firstRows }) => {
    const { read, asked } = reader(pages);
    const shown: string[][] = [];
    const list = await gatherSummaryPages(read, (rows) => {
      shown.push(rows.map((r) => r.id));
    });
    expect(list.map((s) => s.id)).toEqual(whole);
    expect(shown).toEqual(firstRows ? [firstRows] : []);
    expect(asked).toEqual(
      pages.map((_, i) =>
        i === 0 ? [null, FIRST_PAGE_SIZE] : [pages[i - 1]!.next, LATER_PAGE_SIZE],
      ),
    );
  });

  it('reads the rest once the first rows are drawn', async () => {
    const { read, asked } = reader([page(['a'], 0, 'c1'), page(['b'], 1, null)]);
    let drawn: () => void = () => {};
    const gathered = gatherSummaryPages(read, () => new Promise<void>((r) => (drawn = r)));
    await new Promise((r) => setTimeout(r, 0));
    expect(asked).toHaveLength(1);
    drawn();
    expect((await gathered).map((s) => s.id)).toEqual(['a', 'b']);
    expect(asked).toHaveLength(2);
  });

  it('a page that would leave a gap fails', async () => {
    const { read } = reader([page(['a'], 0, 'c1'), page(['c'], 2, null)]);
    await expect(gatherSummaryPages(read)).rejects.toThrow('chat list page out of order');
  });
});
