import { describe, expect, it } from 'vitest';
import { splitMarkdownBlocks } from './markdownBlocks';
import { prepareMarkdown } from './prepareMarkdown';

describe('prepareMarkdown', () => {
  it.each([
    ['text commands become their text', 'a \\textbf{bold} b', 'a bold b'],
    ['nested text commands', '\\textbf{\\text{x}}', 'x'],
    ['math left without commands is plain', 'speed $\\text{10 km}$ now', 'speed 10 km now'],
    ['math with commands stays', 'so $\\frac{a}{b}$ ok', 'so $\\frac{a}{b}$ ok'],
    ['symbols become characters', '$a \\to b$ and x \\leq y', '$a → b$ and x ≤ y'],
    ['longest symbol name first', '\\leftarrow \\le \\leftrightarrow', '← ≤ ↔'],
    ['display math on its own line', 'before\n$$\\text{x} 2$$\nafter', 'before\nx 2\nafter'],
    ['prices are not math', 'costs $5 and $10', 'costs $5 and $10'],
    ['lone dollar with TeX after it', 'total $\\approx 5', 'total ≈ 5'],
    ['lone dollar with a command left', 'x $\\alpha \\to y', 'x $\\alpha → y'],
    ['replacement characters go', 'a\uFFFDb', 'ab'],
    ['heading marker keeps one space', '##   Title\n#\tx', '## Title\n#\tx'],
    ['bold before a CJK bracket', '**「强调」**', '**\u200B「强调」\u200B**'],
    ['bold before a parenthesis', '**(note)**', '**\u200B(note)\u200B**'],
  ])('%s', (_name, input, output) => {
    expect(prepareMarkdown(input)).toBe(output);
  });

  it('leaves fenced and inline code alone', () => {
    const text = '`\\to $x$` and\n```\n$\\text{a}$ \\to\n```\n\\to';
    expect(prepareMarkdown(text)).toBe('`\\to $x$` and\n```\n$\\text{a}$ \\to\n```\n→');
  });
});

describe('splitMarkdownBlocks', () => {
  it('splits at blank lines outside fences', () => {
    expect(splitMarkdownBlocks('a\nb\n\nc\n\n```\nx\n\ny\n```\n\nd')).toEqual([
      'a\nb\n',
      'c\n',
      '```\nx\n\ny\n```\n',
      'd',
    ]);
  });

  it('keeps an open fence in the last block', () => {
    expect(splitMarkdownBlocks('a\n\n```js\nx\n\n')).toEqual(['a\n', '```js\nx\n\n']);
  });
});
