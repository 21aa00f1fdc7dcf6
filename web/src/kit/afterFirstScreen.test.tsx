import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { LocaleProvider } from '@/locales/LocaleProvider';
import { componentAfterFirstScreen, useModuleAfterFirstScreen } from './afterFirstScreen';
import { firstUseModule } from './firstUseComponent';

function Strip({ label }: { label: string }) {
  return <p>{label}</p>;
}

describe('parts drawn after the first screen', () => {
  it('draws nothing with the first screen and the part once the page is idle', async () => {
    const load = vi.fn(async () => Strip);
    const Later = componentAfterFirstScreen(load);
    render(<Later label="strip" />);
    expect(screen.queryByText('strip')).toBeNull();
    expect(load).not.toHaveBeenCalled();
    expect(await screen.findByText('strip')).toBeInTheDocument();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('loads at once, without waiting for the page to be idle, while the part is needed now', async () => {
    const load = vi.fn(async () => ({ word: 'now' }));
    const code = firstUseModule(load);
    function Needing() {
      return <p>{useModuleAfterFirstScreen(code, true).module?.word ?? 'waiting'}</p>;
    }
    await act(async () => {
      render(<Needing />);
    });
    expect(load).toHaveBeenCalledTimes(1);
    expect(screen.getByText('now')).toBeInTheDocument();
  });

  it('says in place that a part could not load, and a retry draws it', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const load = vi
      .fn<() => Promise<typeof Strip>>()
      .mockRejectedValueOnce(new Error('offline'))
      .mockResolvedValue(Strip);
    const Later = componentAfterFirstScreen(load);
    render(
      <LocaleProvider>
        <Later label="second try" />
      </LocaleProvider>,
    );
    expect(await screen.findByTestId('part-unavailable')).toHaveTextContent(
      'This part of the window could not be loaded.',
    );
    expect(warn).toHaveBeenCalled();
    await userEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(await screen.findByText('second try')).toBeInTheDocument();
    expect(screen.queryByTestId('part-unavailable')).toBeNull();
  });
});
