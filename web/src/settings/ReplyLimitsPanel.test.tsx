import { fireEvent, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { renderWithProviders } from '@/testing/renderWithProviders';
import { MAX_OUTPUT_TOKENS_KEY, STREAM_TIMEOUT_KEY, THINKING_MODE_KEY } from './replySettings';
import { ReplyLimitsPanel } from './ReplyLimitsPanel';

function edit(testId: string, value: string) {
  fireEvent.change(screen.getByTestId(`${testId}-input`), { target: { value } });
  fireEvent.click(screen.getByTestId(`${testId}-save`));
}

describe('ReplyLimitsPanel', () => {
  it.each([
    ['90.7', '90000', null],
    ['20', null, 'Use 30–7200 seconds.'],
    ['7201', null, 'Use 30–7200 seconds.'],
    ['abc', null, 'Enter a whole number of seconds.'],
  ])('idle limit %j stores %j', (typed, stored, error) => {
    renderWithProviders(<ReplyLimitsPanel sheetOpen />);
    edit('stream-timeout', typed);
    expect(localStorage.getItem(STREAM_TIMEOUT_KEY)).toBe(stored);
    if (error) expect(screen.getByTestId('stream-timeout-error')).toHaveTextContent(error);
    else expect((screen.getByTestId('stream-timeout-input') as HTMLInputElement).value).toBe('90');
  });

  it.each([
    ['100', null, 'Use 256–32768 tokens.'],
    ['4096.5', '4096', null],
    ['', null, 'Enter a whole number of tokens.'],
  ])('token limit %j stores %j', (typed, stored, error) => {
    renderWithProviders(<ReplyLimitsPanel sheetOpen />);
    edit('max-tokens', typed);
    expect(localStorage.getItem(MAX_OUTPUT_TOKENS_KEY)).toBe(stored);
    if (error) expect(screen.getByTestId('max-tokens-error')).toHaveTextContent(error);
  });

  it('clearing the token override shows the tier default: 8,192 signed out, 16,384 for Pro', () => {
    localStorage.setItem(MAX_OUTPUT_TOKENS_KEY, '2048');
    const view = renderWithProviders(<ReplyLimitsPanel sheetOpen />);
    expect((screen.getByTestId('max-tokens-input') as HTMLInputElement).value).toBe('2048');
    fireEvent.click(screen.getByTestId('max-tokens-clear'));
    expect((screen.getByTestId('max-tokens-input') as HTMLInputElement).value).toBe('8192');
    view.unmount();
    renderWithProviders(<ReplyLimitsPanel sheetOpen />, {
      auth: { user: { id: 'u', accountTier: 'pro' }, signedIn: true },
    });
    expect((screen.getByTestId('max-tokens-input') as HTMLInputElement).value).toBe('16384');
  });

  it('stores the thinking choice at once', () => {
    renderWithProviders(<ReplyLimitsPanel sheetOpen />);
    fireEvent.click(screen.getByRole('radio', { name: /^Off/ }));
    expect(localStorage.getItem(THINKING_MODE_KEY)).toBe('off');
  });
});
