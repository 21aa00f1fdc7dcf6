import { describe, expect, it } from 'vitest';
import { settingsFocusFromQuery, withoutSettingsParams } from './settingsLink';

describe('settings links', () => {
  it.each([
    {
      q: '?settings=inference&sub=zentora',
      focus: { category: 'inference', sub: 'zentora', highlight: true },
    },
    {
      q: '?settings=Inference&section=zentora-attestation',
      focus: { category: 'inference', sub: 'zentora', highlight: true },
    },
    {
      q: '?settings=account&section=zentora-attestation',
      focus: { category: 'inference', sub: 'zentora', highlight: true },
    },
    { q: '?settings=inference&sub= LOCAL ', focus: { category: 'inference', sub: 'local' } },
    { q: '?settings=inference&sub=hosted', focus: { category: 'inference', sub: 'hosted' } },
    { q: '?settings=inference&sub=models', focus: null },
    { q: '?settings=account', focus: null },
    { q: '', focus: null },
  ])('$q', ({ q, focus }) => {
    expect(settingsFocusFromQuery(q)).toEqual(focus);
  });

  it.each([
    { q: '?settings=inference&sub=zentora', out: '?sub=zentora' },
    { q: '?settings=account&section=zentora-attestation', out: '' },
    { q: '?a=1&settings=x&b=2', out: '?a=1&b=2' },
  ])('strips $q → "$out"', ({ q, out }) => {
    expect(withoutSettingsParams(q)).toBe(out);
  });
});
