import { describe, expect, it } from 'vitest';
import {
  categoryPathKey,
  cutUtf16,
  normalizeCategoryPath,
  withoutDoubledStop,
} from './categoryPath';

describe('normalizeCategoryPath', () => {
  const sixty = 'x'.repeat(60);
  const emoji47 = `${'a'.repeat(47)}😀tail`;
  it.each<[string, unknown[] | null, string[]]>([
    ['slashes become a space, first two kept', ['a/b', '  c  ', 'd'], ['a b', 'c']],
    ['runs of both slashes and spaces collapse', ['a//\\ b', 'x \t\n y'], ['a b', 'x y']],
    ['empty segments are skipped', ['', ' / ', 'Work'], ['Work']],
    ['non-text entries are skipped', [3, null, 'Work'], ['Work']],
    ['a long segment is cut to 48 units', [sixty], ['x'.repeat(48)]],
    ['the cut is trimmed', [`${'y'.repeat(47)} zzz`], ['y'.repeat(47)]],
    ['a pair across the cut is kept whole or dropped whole', [emoji47], ['a'.repeat(47)]],
    ['null is the empty path', null, []],
  ])('%s', (_name, input, expected) => {
    expect(normalizeCategoryPath(input)).toEqual(expected);
  });

  it('never leaves half a surrogate pair', () => {
    for (let prefix = 40; prefix < 50; prefix += 1) {
      const cut = cutUtf16(`${'b'.repeat(prefix)}${'😀'.repeat(10)}`, 48);
      expect(cut).toBe(cut.normalize());
      expect(/[\ud800-\udbff]$/.test(cut)).toBe(false);
    }
  });

  it('compares paths by key', () => {
    expect(categoryPathKey(['a/b', ' c'])).toBe(categoryPathKey(['a b', 'c']));
    expect(categoryPathKey(['a', 'b'])).not.toBe(categoryPathKey(['a b']));
    expect(categoryPathKey([])).toBe('');
    expect(categoryPathKey(['a', 'b'])).toBe('a\u0001b');
  });
});

describe('withoutDoubledStop', () => {
  it.each([
    ['sorted into Hello!.', 'Hello!', 'sorted into Hello!'],
    ['sorted into Travel / Japan.', 'Travel / Japan', 'sorted into Travel / Japan.'],
    ['归入 你好？。之后', '你好？', '归入 你好？之后'],
    ['into Why?. Then Why?.', 'Why?', 'into Why? Then Why?'],
  ])('%j with %j reads %j', (sentence, name, shown) => {
    expect(withoutDoubledStop(sentence, name)).toBe(shown);
  });
});
