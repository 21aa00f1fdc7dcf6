import { configure, act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { setConfidentialEngineSource } from '@/chat/turn/confidentialEngine';
import { logDiagnostic } from '@/diagnostics/diagnosticsLog';
import { NARROW_LAYOUT_QUERY } from '@/kit/useMediaQuery';
import { installFakeShell } from '@/testing/fakeShell';
import { installMatchMedia } from '@/testing/matchMedia';
import { renderWithProviders } from '@/testing/renderWithProviders';
import { ApplicationPage } from './ApplicationPage';
import { GUEST_BROWSING_KEY } from './platform';
import { resetUserIntroMemoryForTests, USER_INTRO_COMPLETED_KEY } from './userIntroState';

// These tests render whole screens; on a loaded machine that can take more than a second.
configure({ asyncUtilTimeout: 5_000 });

describe('ApplicationFrame', () => {
  beforeEach(() => resetUserIntroMemoryForTests());

  it('opens the settings from a link and drops "settings" from the address', async () => {
    installFakeShell();
    renderWithProviders(<ApplicationPage />, { path: '/?settings=inference&sub=zentora' });
    expect(await screen.findByTestId('settings-sheet', {}, { timeout: 5000 })).toBeInTheDocument();
    await waitFor(() =>
      expect(screen.getByTestId('location')).toHaveTextContent(/^\/\?sub=zentora$/),
    );
  });

  it('leaves the address alone for a link that names no place', async () => {
    installFakeShell();
    renderWithProviders(<ApplicationPage />, { path: '/?settings=inference&sub=models' });
    await screen.findByTestId('app-shell-root');
    expect(screen.getByTestId('location')).toHaveTextContent('/?settings=inference&sub=models');
    expect(screen.queryByTestId('settings-sheet')).toBeNull();
  });

  it('opens the diagnostics sheet from the settings and shows the log', async () => {
    installFakeShell({ desktop_append_diagnostics_line: () => null });
    logDiagnostic('warn', 'something odd');
    renderWithProviders(<ApplicationPage />);
    // The whole page renders here; a loaded machine may take a while.
    const slow = { timeout: 10_000 };
    fireEvent.click(await screen.findByTestId('open-settings', {}, slow));
    fireEvent.click(await screen.findByRole('button', { name: 'Advanced' }, slow));
    fireEvent.click(await screen.findByTestId('open-diagnostics', {}, slow));
    const text = await screen.findByTestId('diagnostics-text', {}, slow);
    expect(text).toHaveTextContent('WARN something odd');
    expect(
      screen.getByText(/appends the same lines to quorvel-diagnostics.log/),
    ).toBeInTheDocument();
    fireEvent.click(screen.getByText('Clear'));
    expect(screen.getByTestId('diagnostics-text')).toHaveTextContent('(empty log)');
  });

  it('records uncaught errors only while the application page is shown', async () => {
    installFakeShell({ desktop_append_diagnostics_line: () => null });
    const view = renderWithProviders(<ApplicationPage />);
    await screen.findByTestId('app-shell-root');
    act(() => {
      window.dispatchEvent(new ErrorEvent('error', { message: 'while shown' }));
    });
    view.unmount();
    window.dispatchEvent(new ErrorEvent('error', { message: 'after' }));
    const stored = JSON.parse(window.localStorage.getItem('quorvel.diagnostics.v1')!);
    expect(stored.entries.map((e: { message: string }) => e.message)).toEqual(['while shown']);
  });

  it('opens the folder sidebar in the menu sheet in the narrow layout, and closes it', async () => {
    const wide = window.matchMedia;
    installMatchMedia((query) => query === NARROW_LAYOUT_QUERY);
    try {
      installFakeShell();
      renderWithProviders(<ApplicationPage />);
      fireEvent.click(await screen.findByRole('button', { name: 'Open menu' }));
      const sheet = await screen.findByRole('dialog', { name: 'Menu' });
      expect(within(sheet).getByTestId('open-settings')).toBeInTheDocument();
      fireEvent.click(within(sheet).getByRole('button', { name: 'Close menu' }));
      await waitFor(() => expect(screen.queryByTestId('menu-sheet')).toBeNull());
    } finally {
      window.matchMedia = wide;
    }
  });

  it('saves the sidebar width when the handle is moved by keyboard', async () => {
    installFakeShell();
    renderWithProviders(<ApplicationPage />);
    const handle = await screen.findByRole('separator', { name: 'Resize sidebar' });
    fireEvent.keyDown(handle, { key: 'ArrowRight', shiftKey: true });
    await waitFor(() =>
      expect(JSON.parse(window.localStorage.getItem('quorvel.panelLayout.v1')!)).toEqual({
        sidebarWidth: 312,
        composerInputHeight: null,
      }),
    );
    expect(screen.getByRole('separator', { name: 'Resize prompt area' })).toHaveAttribute(
      'aria-valuenow',
      '52',
    );
    vi.restoreAllMocks();
  });

  it('shows the introduction to a newcomer and never to a guest or someone who finished it', async () => {
    const first = renderWithProviders(<ApplicationPage />);
    expect(await screen.findByTestId('user-intro')).toHaveAttribute('data-step', 'intro');
    first.unmount();
    installFakeShell();
    window.localStorage.setItem(GUEST_BROWSING_KEY, '1');
    const guest = renderWithProviders(<ApplicationPage />);
    await screen.findByTestId('app-shell-root');
    expect(screen.queryByTestId('user-intro')).toBeNull();
    guest.unmount();
    window.localStorage.removeItem(GUEST_BROWSING_KEY);
    window.localStorage.setItem(USER_INTRO_COMPLETED_KEY, '1');
    renderWithProviders(<ApplicationPage />);
    await screen.findByTestId('app-shell-root');
    expect(screen.queryByTestId('user-intro')).toBeNull();
  });

  it('withholds the introduction while the session is loading', async () => {
    renderWithProviders(<ApplicationPage />, { auth: { loading: true } });
    await screen.findByTestId('app-shell-root');
    expect(screen.queryByTestId('user-intro')).toBeNull();
  });

  it('starts a signed-in newcomer at the engine check and lets a failed check be skipped', async () => {
    // The engine check runs the send's trust step on the offered engine; here it fails twice.
    const trustResults = [
      { ok: false as const, message: 'Engine trust verification failed.' },
      { ok: false as const, message: 'Gateway platform attestation failed.' },
    ];
    const checked: string[] = [];
    setConfidentialEngineSource({
      listEngines: () => Promise.resolve([{ engineId: 'eng-1', models: ['m'] }]),
      isEngineTrustReady: () => false,
      ensureEngineTrustForSend: (engineId) => {
        checked.push(engineId);
        return Promise.resolve(trustResults.shift()!);
      },
    });
    try {
      renderWithProviders(<ApplicationPage />, {
        auth: { user: { id: 'u1', username: 'ann' }, accessToken: 'token', signedIn: true },
      });
      const intro = await screen.findByTestId('user-intro');
      expect(intro).toHaveAttribute('data-step', 'bootstrap');
      expect(await screen.findByTestId('intro-bootstrap-error')).toHaveTextContent(
        'Engine trust verification failed.',
      );
      expect(within(intro).getByRole('button', { name: 'Open Settings' })).toBeInTheDocument();
      fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
      await waitFor(() =>
        expect(screen.getByTestId('intro-bootstrap-error')).toHaveTextContent(
          'Gateway platform attestation failed.',
        ),
      );
      expect(checked).toEqual(['eng-1', 'eng-1']);
    } finally {
      setConfidentialEngineSource(null);
    }
    fireEvent.click(screen.getByTestId('intro-continue'));
    await waitFor(() => expect(screen.queryByTestId('user-intro')).toBeNull());
    expect(window.localStorage.getItem(USER_INTRO_COMPLETED_KEY)).toBe('1');
  });

  it('moves between the introduction steps', async () => {
    renderWithProviders(<ApplicationPage />);
    const intro = await screen.findByTestId('user-intro');
    expect(intro).toHaveTextContent('How do you protect my privacy?');
    fireEvent.click(screen.getByTestId('intro-sign-in'));
    expect(intro).toHaveAttribute('data-step', 'login');
    fireEvent.click(screen.getByRole('button', { name: 'Create account' }));
    expect(intro).toHaveAttribute('data-step', 'signup');
    expect(screen.getByTestId('quick-register-form')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: /Back/ }));
    expect(intro).toHaveAttribute('data-step', 'intro');
  });
});
