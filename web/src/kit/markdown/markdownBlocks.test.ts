import { describe, expect, it } from 'vitest';
import { splitGrowingMarkdown, splitMarkdownBlocks, type GrowingBlocks } from './markdownBlocks';

const TEXT = [
  'intro line',
  '',
  '```js',
  'const a = 1;',
  '',
  'more();',
  '```',
  '',
  '- a',
  '- b',
  '',
  '',
  '~~~',
  'x',
  '~~~',
  'after',
  '',
  'end',
].join('\n');

describe('splitGrowingMarkdown', () => {
  it.each([1, 3, 7])('matches a fresh split at every length, growing by %d', (step) => {
    let split: GrowingBlocks | null = null;
    for (let length = 0; length <= TEXT.length + step; length += step) {
      const prefix = TEXT.slice(0, length);
      split = splitGrowingMarkdown(prefix, split);
      const blocks = split.open === '' ? [...split.finished] : [...split.finished, split.open];
      expect(blocks).toEqual(splitMarkdownBlocks(prefix));
    }
  });

  it('keeps its finished blocks while the open one grows, and starts over on an earlier change', () => {
    const first = splitGrowingMarkdown('a\n\nb', null);
    const grown = splitGrowingMarkdown('a\n\nbc', first);
    expect(grown.finished).toBe(first.finished);
    expect(grown.open).toBe('bc');
    const changed = splitGrowingMarkdown('x\n\nbc', grown);
    expect(changed.finished).toEqual(['x\n']);
    expect(splitGrowingMarkdown('a', changed)).toEqual({
      text: 'a',
      finished: [],
      open: 'a',
      resumeAt: 0,
    });
  });
});
