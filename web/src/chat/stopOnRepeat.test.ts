import { describe, expect, it } from 'vitest';
import { translate } from '@/locales/i18n';
import { createRepetitionWatcher, hasRepetitionNotice, stopOnRepeat } from './stopOnRepeat';

const notice = `\n\n*${translate('en', 'chat.output.repetitionNotice')}*`;
const ordinary = 'Here is a normal answer sentence.'; // 33 characters

describe('repetition stop', () => {
  it.each([
    [
      'a run of one letter',
      `${ordinary.slice(0, 30)}${'z'.repeat(40)}`,
      ordinary.slice(0, 30),
      'same_char',
    ],
    ['a spaced letter', `${ordinary} ${'x '.repeat(20)}`, ordinary, 'spaced_char'],
    ['a short word', `${ordinary} ${'The the '.repeat(6)}`, ordinary, 'short_token'],
    ['a low-entropy tail', `${ordinary} ${'a b '.repeat(20)}`, ordinary, 'low_entropy'],
    [
      'a low-entropy tail of two letters',
      `${ordinary} ${'a b b a '.repeat(10)}`,
      ordinary,
      'low_entropy',
    ],
    [
      'a short-token soup',
      `${ordinary} ${'ab cd .. \\x -- '.repeat(6)}`,
      ordinary,
      'short_token_soup',
    ],
    [
      'short words before the loop go with it',
      `${ordinary} so it is${'q'.repeat(40)}`,
      ordinary,
      'same_char',
    ],
  ])('%s', (_name, text, kept, pattern) => {
    const result = stopOnRepeat(text, { locale: 'en' });
    expect(result).toEqual({ text: kept + notice, stopped: true, pattern });
  });

  it.each([
    ['a run of hyphens', `${ordinary}${'-'.repeat(40)}`],
    ['a short text', 'z'.repeat(19)],
    ['ordinary prose', `${ordinary} ${ordinary} ${ordinary}`],
    ['a table rule', `| a | b |\n|${'---|'.repeat(30)}`],
  ])('leaves %s', (_name, text) => {
    expect(stopOnRepeat(text)).toEqual({ text, stopped: false });
  });

  it('adds no second notice', () => {
    const result = stopOnRepeat(`${ordinary}${notice} ${'z'.repeat(40)}`, { locale: 'en' });
    expect(result.text).toBe(ordinary + notice);
    expect(hasRepetitionNotice(result.text)).toBe(true);
  });
});

describe('repetition watcher on a growing text', () => {
  it('finds what the whole-text check finds, piece by piece', () => {
    const texts = [
      `${ordinary} ${'x '.repeat(25)}`,
      `${ordinary} ${'word '.repeat(50)}${'z'.repeat(45)}`,
      `${ordinary}\n\n${'The the '.repeat(8)}`,
      `${'lorem ipsum dolor '.repeat(200)}${'ab cd .. \\x -- '.repeat(8)}`,
    ];
    for (const text of texts) {
      const watcher = createRepetitionWatcher({ locale: 'en' });
      let seen = '';
      let result = { text: '', stopped: false } as ReturnType<typeof stopOnRepeat>;
      for (let at = 0; at < text.length && !result.stopped; at += 7) {
        const next = text.slice(0, at + 7);
        result = watcher.check(next, seen.length);
        if (!result.stopped) expect(stopOnRepeat(next).stopped).toBe(false);
        seen = next;
      }
      expect(result.stopped).toBe(true);
      expect(result).toEqual(stopOnRepeat(seen, { locale: 'en' }));
    }
  });
});
