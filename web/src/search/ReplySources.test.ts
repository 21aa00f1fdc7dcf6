import { describe, expect, it } from 'vitest';
import { replySourcesText } from './ReplySources';

const catalog = [1, 2, 3].map((n) => ({ title: `T${n}`, url: `https://s.example/${n}`, index: n }));

describe('the web sources shown under a reply', () => {
  it.each([
    {
      answer: 'Nothing cited.',
      lines: [
        '[1] T1 — https://s.example/1',
        '[2] T2 — https://s.example/2',
        '[3] T3 — https://s.example/3',
      ],
    },
    {
      answer: 'See [3] and [1], again [3].',
      lines: ['[3] T3 — https://s.example/3', '[1] T1 — https://s.example/1'],
    },
  ])('$answer', ({ answer, lines }) => {
    expect(replySourcesText(answer, catalog)).toBe(['### Web sources', ...lines].join('\n'));
  });

  it('shows nothing without a catalog', () => {
    expect(replySourcesText('Plain.', [])).toBe('');
  });
});
