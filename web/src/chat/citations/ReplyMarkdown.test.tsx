import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
// The renderer loads on first use; loaded here, it is ready when the tests wait for its output.
import '@/kit/markdown/MarkdownRenderer';
import { LocaleProvider } from '@/locales/LocaleProvider';
import * as externalLinks from '@/shell/externalLinks';
import { ReplyMarkdown } from './ReplyMarkdown';

const sources = [
  { index: 1, title: 'Weather service', url: 'https://weather.example/today' },
  { index: 2, title: '<img src=x onerror="window.__pwned=1">', url: 'javascript:alert(1)' },
  { index: 3, title: 'Almanac', url: 'https://almanac.example/' },
];

function show(answer: string) {
  return render(
    <LocaleProvider>
      <ReplyMarkdown answer={answer} sources={sources} streaming={false} />
    </LocaleProvider>,
  );
}

describe('citations in a reply', () => {
  it('a marker opens the list of its sources, whose addresses open through the host', async () => {
    const open = vi.spyOn(externalLinks, 'openExternalUrl').mockResolvedValue();
    show('Rain is likely [1, 3].');
    const marker = await screen.findByRole('link', { name: '1·3' });
    expect(marker).toHaveAttribute('href', '#quorvel-cite-1,3');
    fireEvent.click(marker);
    const list = within(await screen.findByTestId('citation-sources'));
    expect(screen.getByTestId('citation-sources')).toHaveAccessibleName('Sources');
    expect(list.getAllByRole('listitem').map((item) => item.textContent)).toEqual([
      '[1]Weather serviceweather.example',
      '[3]Almanacalmanac.example',
    ]);
    const link = list.getByRole('link', { name: /Weather service/ });
    expect(link).toHaveAttribute('rel', 'noopener noreferrer');
    fireEvent.click(link);
    expect(open).toHaveBeenCalledWith('https://weather.example/today');
  });

  it('a hostile source stays text: no markup, no link', async () => {
    show('See [2].');
    fireEvent.click(await screen.findByRole('link', { name: '2' }));
    const popover = await screen.findByTestId('citation-sources');
    expect(popover.querySelector('img, a')).toBeNull();
    expect(popover.textContent).toContain('<img src=x onerror=');
    expect((window as { __pwned?: number }).__pwned).toBeUndefined();
  });

  it('markers with numbers that are not sources stay plain text', async () => {
    show('Maybe [4] or [1].');
    await screen.findByRole('link', { name: '1' });
    expect(screen.queryByRole('link', { name: '4' })).toBeNull();
    expect(document.body.textContent).toContain('Maybe [4] or 1.');
  });
});
