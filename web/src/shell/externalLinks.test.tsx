import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { LocaleProvider } from '@/locales/LocaleProvider';
import { installFakeShell, rejectWith } from '@/testing/fakeShell';
import { ExternalLinkInterceptor } from './ExternalLinkInterceptor';
import { isAbsoluteHttpUrl, openExternalUrl, safeExternalHref } from './externalLinks';

describe('isAbsoluteHttpUrl', () => {
  it.each([
    { text: 'https://example.org/a', ok: true },
    { text: '  HTTP://Example.org  ', ok: true },
    { text: 'https://', ok: false },
    { text: '/login', ok: false },
    { text: 'mailto:a@b.c', ok: false },
    { text: 'javascript:alert(1)', ok: false },
    { text: 'ftp://example.org', ok: false },
  ])('$text → $ok', ({ text, ok }) => {
    expect(isAbsoluteHttpUrl(text)).toBe(ok);
  });
});

describe('safeExternalHref', () => {
  it.each([
    { text: ' https://a.example/x ', out: 'https://a.example/x' },
    { text: 'docs/page', out: 'docs/page' },
    { text: 'javascript:alert(1)', out: null },
    { text: 'data:text/html,x', out: null },
  ])('$text → $out', ({ text, out }) => {
    expect(safeExternalHref(text)).toBe(out);
  });
});

describe('openExternalUrl', () => {
  it('hands a trimmed address to the host opener on the desktop', async () => {
    const shell = installFakeShell({ desktop_open_external_http_url: () => null });
    await openExternalUrl('  https://example.org/x ');
    expect(shell.calls).toEqual([
      { cmd: 'desktop_open_external_http_url', args: { url: 'https://example.org/x' } },
    ]);
  });

  it("falls back to the shell's opener when the host command is rejected", async () => {
    const shell = installFakeShell({
      desktop_open_external_http_url: rejectWith('only http(s) URLs can be opened'),
      'plugin:shell|open': () => null,
    });
    await openExternalUrl('HTTPS://EXAMPLE.ORG');
    expect(shell.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['desktop_open_external_http_url', { url: 'https://EXAMPLE.ORG' }],
      ['plugin:shell|open', { path: 'https://EXAMPLE.ORG' }],
    ]);
  });

  it.each([
    ['HTTPS://example.org/Path', 'https://example.org/Path'],
    ['Http://example.org', 'http://example.org'],
  ])('hands %j to the host opener with its scheme as %j', async (typed, handed) => {
    const shell = installFakeShell({ desktop_open_external_http_url: () => null });
    await openExternalUrl(typed);
    expect(shell.calls).toEqual([{ cmd: 'desktop_open_external_http_url', args: { url: handed } }]);
  });

  it("rejects when the shell's opener fails too", async () => {
    installFakeShell({
      desktop_open_external_http_url: rejectWith('open command exited exit code: 1'),
      'plugin:shell|open': rejectWith('not allowed'),
    });
    await expect(openExternalUrl('https://example.org')).rejects.toBe('not allowed');
  });

  it('ignores anything that is not an absolute http(s) address', async () => {
    const shell = installFakeShell();
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    await openExternalUrl('https://');
    await openExternalUrl('mailto:a@b.c');
    expect(shell.calls).toEqual([]);
    expect(open).not.toHaveBeenCalled();
  });

  it('opens a fresh browser context per call in a browser', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    vi.spyOn(Date, 'now').mockReturnValue(1000);
    await openExternalUrl('https://a.example');
    await openExternalUrl('https://a.example');
    const [first, second] = open.mock.calls;
    expect(first![2]).toBe('noopener,noreferrer');
    expect(first![1]).toMatch(/^quorvel-ext-1000-\d+$/);
    expect(second![1]).not.toBe(first![1]);
  });
});

describe('ExternalLinkInterceptor', () => {
  function setup() {
    const shell = installFakeShell({ desktop_open_external_http_url: () => null });
    render(
      <LocaleProvider>
        <ExternalLinkInterceptor />
        <a href="https://example.org/doc">
          <span>external</span>
        </a>
        <a href="/login">internal</a>
        <a href="mailto:a@b.c">mail</a>
      </LocaleProvider>,
    );
    return shell;
  }

  it('routes a plain click on an external link (or inside one) to the opener', () => {
    const shell = setup();
    const notPrevented = fireEvent.click(screen.getByText('external'));
    expect(notPrevented).toBe(false);
    expect(shell.calls).toEqual([
      { cmd: 'desktop_open_external_http_url', args: { url: 'https://example.org/doc' } },
    ]);
  });

  it('says so when no opener could open the link', async () => {
    installFakeShell({
      desktop_open_external_http_url: rejectWith('open command exited exit code: 1'),
      'plugin:shell|open': rejectWith('not allowed'),
    });
    render(
      <LocaleProvider>
        <ExternalLinkInterceptor />
        <a href="HTTPS://example.org/doc">external</a>
      </LocaleProvider>,
    );
    fireEvent.click(screen.getByText('external'));
    const notice = await screen.findByTestId('link-open-failed');
    expect(notice).toHaveTextContent('Could not open the link');
    expect(notice).toHaveTextContent('not allowed');
    fireEvent.click(screen.getByTestId('link-open-failed-dismiss'));
    expect(screen.queryByTestId('link-open-failed')).toBeNull();
  });

  it.each([
    { name: 'in-app link', text: 'internal', init: {} },
    { name: 'mailto link', text: 'mail', init: {} },
    { name: 'ctrl-click', text: 'external', init: { ctrlKey: true } },
    { name: 'middle click', text: 'external', init: { button: 1 } },
  ])('leaves a $name alone', ({ text, init }) => {
    const shell = setup();
    const link = screen.getByText(text);
    // Registered after the interceptor, so it only stops jsdom from navigating.
    const stopNavigation = (e: Event) => e.preventDefault();
    document.addEventListener('click', stopNavigation);
    fireEvent.click(link, init);
    document.removeEventListener('click', stopNavigation);
    expect(shell.calls).toEqual([]);
  });
});
