import { describe, expect, it } from 'vitest';
import { linkCitationMarkers, replySources } from './replyCitations';

const sources = [1, 2, 3].map((index) => ({
  index,
  title: `Source ${index}`,
  url: `https://example.com/${index}`,
}));

describe('citation markers become links', () => {
  it.each([
    ['a marker in prose', 'Rain is likely [1].', 'Rain is likely [1](#quorvel-cite-1).'],
    [
      'several numbers',
      'See [1, 3] and [2;3].',
      'See [1·3](#quorvel-cite-1,3) and [2·3](#quorvel-cite-2,3).',
    ],
    ['a number that is not a source', 'Maybe [1, 9].', 'Maybe [1, 9].'],
    ['an existing link', 'Read [1](https://a.example/).', 'Read [1](https://a.example/).'],
    ['a marker as inline code', 'As `[2]` says.', 'As [2](#quorvel-cite-2) says.'],
    ['inline code with an unknown number', 'Index `[7]` here.', 'Index `[7]` here.'],
    ['other inline code', 'Call `f([1])` now.', 'Call `f([1])` now.'],
    [
      'a fenced block',
      '```\nlist[1]\n```\nafter [1]',
      '```\nlist[1]\n```\nafter [1](#quorvel-cite-1)',
    ],
    ['a marker in math', 'so $x^2 [1]$ holds', 'so $x^2 $[1](#quorvel-cite-1) holds'],
    ['math made of a marker', 'so $[2]$ holds', 'so [2](#quorvel-cite-2) holds'],
    ['a marker in \\text', 'so $$E=mc^2 \\text{[3]}$$', 'so $$E=mc^2 $$[3](#quorvel-cite-3)'],
    ['a dollar amount', 'costs $5 [1] or $6', 'costs $5 [1](#quorvel-cite-1) or $6'],
    ['a zero', 'item [0]', 'item [0]'],
  ])('%s', (_name, text, linked) => {
    expect(linkCitationMarkers(text, sources)).toBe(linked);
  });

  it('leaves the text alone without sources, and linking twice changes nothing', () => {
    expect(linkCitationMarkers('Rain [1].', [])).toBe('Rain [1].');
    const once = linkCitationMarkers('Rain [1] and `[2]`.', sources);
    expect(linkCitationMarkers(once, sources)).toBe(once);
  });
});

describe('the sources of a reply', () => {
  it('are the stored catalog, numbered by position when an entry has no index', () => {
    const meta = {
      sourceCatalog: [
        { title: 'A', url: 'https://a.example/' },
        { title: 'B', url: 'https://b.example/', index: 5 },
      ],
    };
    expect(replySources('text [1]', meta)).toEqual([
      { index: 1, title: 'A', url: 'https://a.example/' },
      { index: 5, title: 'B', url: 'https://b.example/' },
    ]);
  });

  it('else the source lines written in the reply', () => {
    const content = [
      'Answer [2].',
      '',
      '### Sources',
      '[2] Second — https://two.example/',
      '[1] First - https://one.example/x',
      '[2] Again — https://dup.example/',
      '[3] No address — ftp://three.example/',
    ].join('\n');
    expect(replySources(content, {})).toEqual([
      { index: 1, title: 'First', url: 'https://one.example/x' },
      { index: 2, title: 'Second', url: 'https://two.example/' },
    ]);
  });
});
