import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { LocaleProvider } from '@/locales/LocaleProvider';
import {
  callingCodes,
  countryCodes,
  getLastCountry,
  guessDefaultCountry,
  normalizeIdentifierInput,
  normalizeLoginIdentifier,
  setLastCountry,
  toE164,
} from './countries';
import { countryEntries, pickerRows } from './countryNames';
import { OneTimeCodeInput, sanitizeOneTimeCode } from './OneTimeCodeInput';
import { AUTOFILL_POLL_MS, PasswordInput } from './PasswordInput';

describe('country data', () => {
  it('offers 249 regions, 240 with a calling code', () => {
    expect(countryCodes).toHaveLength(249);
    expect(new Set(countryCodes).size).toBe(249);
    expect(Object.keys(callingCodes)).toHaveLength(240);
    expect([...countryCodes].sort()).toEqual(countryCodes);
    expect(callingCodes.GB).toBe('44');
    expect(callingCodes.KZ).toBe(callingCodes.RU);
  });

  it.each([
    { input: { languages: ['en-GB'] }, code: 'GB' },
    { input: { languages: ['de'] }, code: 'DE' },
    { input: { languages: ['en', 'ja-JP'] }, code: 'JP' },
    { input: { languages: ['en-XX', 'zh'] }, code: 'CN' },
    { input: { languages: ['en'], timeZone: 'Asia/Taipei' }, code: 'TW' },
    { input: { languages: ['en'], timeZone: 'Africa/Nairobi' }, code: 'US' },
    { input: {}, code: 'US' },
  ])('guessDefaultCountry($input) → $code', ({ input, code }) => {
    expect(guessDefaultCountry(input)).toBe(code);
  });

  it('keeps the last country as an upper-case two-letter code', () => {
    expect(getLastCountry()).toBeNull();
    setLastCountry('gb');
    expect(getLastCountry()).toBe('GB');
    window.localStorage.setItem('quorvel.auth.lastCountry', 'GBR');
    expect(getLastCountry()).toBeNull();
  });
});

describe('phone numbers and identifiers', () => {
  it.each([
    ['ada@example.com', 'GB', 'ada@example.com'],
    ['  +1 (555) 010-0000 ', 'DE', '+1 (555) 010-0000'],
    ['(020) 7946 0000', 'GB', '+442079460000'],
    ['0151 2345678', 'DE', '+491512345678'],
    ['12345678', 'AQ', '12345678'],
    ['12345678', null, '12345678'],
    ['ada_lovelace', 'GB', 'ada_lovelace'],
    ['', 'GB', ''],
  ])('normalizeLoginIdentifier(%j, %s) → %j', (text, country, expected) => {
    expect(normalizeLoginIdentifier(text, country)).toBe(expected);
  });

  it.each([
    ['Alice', 'alice'],
    ['Ada@Example.com', 'Ada@Example.com'],
    ['+44 (20) 7946', '+44 (20) 7946'],
    ['ÄBC', 'Äbc'],
  ])('normalizeIdentifierInput(%j) → %j', (text, expected) => {
    expect(normalizeIdentifierInput(text)).toBe(expected);
  });

  it('toE164 needs both parts', () => {
    expect(toE164('+44', '020')).toBe('+4420');
    expect(toE164('', '123')).toBe('');
    expect(toE164('44', '000')).toBe('');
  });
});

describe('country picker rows', () => {
  const entries = countryEntries('en');
  it('puts an exact code first, then names that start with the query, then names containing it', () => {
    const rows = pickerRows(entries, 'de');
    expect(rows[0]?.code).toBe('DE');
    expect(rows[1]?.name).toBe('Denmark');
    expect(rows.length).toBeLessThanOrEqual(14);
  });

  it('ignores combining marks', () => {
    expect(pickerRows(entries, 'cote').map((r) => r.code)).toContain('CI');
  });

  it('starts the shortlist with the preferred code and fills 14 rows in name order', () => {
    const rows = pickerRows(entries, '', 'JP').map((r) => r.code);
    expect(rows).toEqual([
      'JP',
      'US',
      'CN',
      'GB',
      'DE',
      'FR',
      'IN',
      'CA',
      'AU',
      'KR',
      'AF',
      'AX',
      'AL',
      'DZ',
    ]);
  });
});

function CodeHarness({ initial = '' }: { initial?: string }) {
  const [value, setValue] = useState(initial);
  return (
    <>
      <OneTimeCodeInput value={value} onChange={setValue} name="code" />
      <output data-testid="value">{value}</output>
    </>
  );
}

describe('OneTimeCodeInput', () => {
  it('keeps only digits from a paste, cut to six', () => {
    render(<CodeHarness />);
    fireEvent.paste(screen.getByRole('group', { name: 'Verification code' }), {
      clipboardData: { getData: () => 'Code: 12-34 56 78' },
    });
    expect(screen.getByTestId('value')).toHaveTextContent('123456');
    expect(sanitizeOneTimeCode('99', 1)).toBe('9');
  });

  it('ignores a seventh digit and Backspace on empty; a full code shows no caret box', () => {
    const { container } = render(<CodeHarness initial="123456" />);
    const group = screen.getByRole('group', { name: 'Verification code' });
    fireEvent.keyDown(group, { key: '7' });
    expect(screen.getByTestId('value')).toHaveTextContent('123456');
    expect(container.querySelector('[data-caret]')).toBeNull();
    expect(screen.getByRole('button', { name: '7' })).toBeDisabled();
    for (let i = 0; i < 7; i++) fireEvent.keyDown(group, { key: 'Backspace' });
    expect(screen.getByTestId('value')).toHaveTextContent('');
    expect(screen.getByRole('button', { name: 'Delete digit' })).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: '4' }));
    expect(screen.getByTestId('value')).toHaveTextContent('4');
  });
});

describe('PasswordInput', () => {
  it('notices a value filled without events within one poll', () => {
    vi.useFakeTimers();
    const onChange = vi.fn();
    render(
      <LocaleProvider>
        <PasswordInput value="" onChange={onChange} placeholder="Password" />
      </LocaleProvider>,
    );
    const input = screen.getByPlaceholderText('Password') as HTMLInputElement;
    input.value = 'filled-by-manager';
    act(() => {
      vi.advanceTimersByTime(AUTOFILL_POLL_MS);
    });
    expect(onChange).toHaveBeenCalled();
    expect((onChange.mock.calls[0]?.[0] as { target: HTMLInputElement }).target.value).toBe(
      'filled-by-manager',
    );
    vi.useRealTimers();
  });
});
