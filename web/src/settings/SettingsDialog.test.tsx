import { configure, act, fireEvent, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { SettingsFocus } from '@/chat/ChatContext';
import { ChatProvider } from '@/chat/ChatProvider';
import { ChatStorageProvider } from '@/store/ChatStorageProvider';
import { installFakeShell } from '@/testing/fakeShell';
import { renderWithProviders } from '@/testing/renderWithProviders';
import { SettingsDialog } from './SettingsDialog';

// These tests render whole screens; on a loaded machine that can take more than a second.
configure({ asyncUtilTimeout: 5_000 });

afterEach(() => {
  vi.useRealTimers();
});

const consumed = vi.fn();
const diagnostics = vi.fn();

/** The dialog with buttons that open it fresh or at a focus, as the frame does. */
function Harness() {
  const [open, setOpen] = useState(false);
  const [focus, setFocus] = useState<SettingsFocus | null>(null);
  const openAt = (next: SettingsFocus | null) => {
    setFocus(next);
    setOpen(true);
  };
  return (
    <>
      <button data-testid="h-open" onClick={() => openAt(null)} />
      <button data-testid="h-close" onClick={() => setOpen(false)} />
      <button
        data-testid="h-zentora"
        onClick={() => openAt({ category: 'inference', sub: 'zentora', highlight: true })}
      />
      <button
        data-testid="h-search"
        onClick={() => openAt({ category: 'search', sub: 'providers' })}
      />
      <button
        data-testid="h-team"
        onClick={() => openAt({ category: 'general', sub: 'account', section: 'team_apply' })}
      />
      <SettingsDialog
        open={open}
        onOpenChange={setOpen}
        initialFocus={focus}
        onInitialFocusConsumed={() => {
          consumed();
          setFocus(null);
        }}
        onOpenDiagnostics={diagnostics}
      />
    </>
  );
}

function renderDialog() {
  return renderWithProviders(
    <ChatStorageProvider>
      <ChatProvider>
        <Harness />
      </ChatProvider>
    </ChatStorageProvider>,
  );
}

const sheet = () => screen.getByTestId('settings-sheet');
const section = (id: string) =>
  screen.getByTestId('settings-sections').querySelector(`[data-section="${id}"]`) as HTMLElement;
const selectedTab = (strip: string) =>
  screen.getByTestId(strip).querySelector('[aria-selected="true"]')?.getAttribute('data-tab');

describe('SettingsDialog', () => {
  it('lists the seven sections on the desktop and leaves out Folders on the hosted web', () => {
    installFakeShell({ desktop_get_chat_root: () => '/home/u/Quorvel' });
    const view = renderDialog();
    fireEvent.click(screen.getByTestId('h-open'));
    const ids = () =>
      [...screen.getByTestId('settings-sections').querySelectorAll('[data-section]')].map((el) =>
        el.getAttribute('data-section'),
      );
    expect(ids()).toEqual([
      'general',
      'inference',
      'models',
      'search',
      'folders',
      'mcp',
      'advanced',
    ]);
    view.unmount();
    delete (window as { __QUORVEL_SHELL__?: unknown }).__QUORVEL_SHELL__;
    delete (window as { __QUORVEL_DESKTOP__?: unknown }).__QUORVEL_DESKTOP__;
    renderDialog();
    fireEvent.click(screen.getByTestId('h-open'));
    expect(ids()).toEqual(['general', 'inference', 'models', 'search', 'mcp', 'advanced']);
  });

  it('opens fresh on General → Account with Hosted chat after being left elsewhere', () => {
    installFakeShell({ desktop_get_chat_root: () => '/home/u/Quorvel' });
    renderDialog();
    fireEvent.click(screen.getByTestId('h-open'));
    fireEvent.click(section('inference'));
    fireEvent.click(
      screen.getByTestId('settings-inference-tabs').querySelector('[data-tab="local"]')!,
    );
    fireEvent.click(section('folders'));
    expect(sheet()).toHaveAttribute('data-section', 'folders');
    fireEvent.click(screen.getByTestId('settings-close'));
    fireEvent.click(screen.getByTestId('h-open'));
    expect(sheet()).toHaveAttribute('data-section', 'general');
    expect(selectedTab('settings-general-tabs')).toBe('account');
    fireEvent.click(section('inference'));
    expect(selectedTab('settings-inference-tabs')).toBe('hosted');
  });

  it.each([
    { desktop: true, panel: 'providers', strip: true },
    { desktop: false, panel: 'overview', strip: false },
  ])('a search focus on desktop=$desktop shows $panel', ({ desktop, panel, strip }) => {
    if (desktop) installFakeShell({ desktop_get_chat_root: () => '/r' });
    renderDialog();
    fireEvent.click(screen.getByTestId('h-search'));
    expect(sheet()).toHaveAttribute('data-section', 'search');
    expect(screen.queryByTestId('settings-search-tabs') !== null).toBe(strip);
    if (strip) expect(selectedTab('settings-search-tabs')).toBe(panel);
  });

  it('highlights the verification panel 120 ms after the focus and for 2 s, though consumed at once', () => {
    vi.useFakeTimers();
    consumed.mockClear();
    renderDialog();
    fireEvent.click(screen.getByTestId('h-zentora'));
    expect(consumed).toHaveBeenCalledTimes(1);
    expect(selectedTab('settings-inference-tabs')).toBe('zentora');
    const container = () => screen.getByTestId('zentora-panel-container');
    expect(container()).toHaveAttribute('data-highlight', 'false');
    act(() => void vi.advanceTimersByTime(119));
    expect(container()).toHaveAttribute('data-highlight', 'false');
    act(() => void vi.advanceTimersByTime(1));
    expect(container()).toHaveAttribute('data-highlight', 'true');
    act(() => void vi.advanceTimersByTime(1_999));
    expect(container()).toHaveAttribute('data-highlight', 'true');
    act(() => void vi.advanceTimersByTime(1));
    expect(container()).toHaveAttribute('data-highlight', 'false');
    expect(consumed).toHaveBeenCalledTimes(1);
  });

  it('closing the sheet cancels a pending highlight', () => {
    vi.useFakeTimers();
    renderDialog();
    fireEvent.click(screen.getByTestId('h-zentora'));
    fireEvent.click(screen.getByTestId('h-close'));
    act(() => void vi.advanceTimersByTime(500));
    fireEvent.click(screen.getByTestId('h-open'));
    fireEvent.click(section('inference'));
    fireEvent.click(
      screen.getByTestId('settings-inference-tabs').querySelector('[data-tab="zentora"]')!,
    );
    expect(screen.getByTestId('zentora-panel-container')).toHaveAttribute(
      'data-highlight',
      'false',
    );
  });

  it('a focus changes only what it names', () => {
    renderDialog();
    fireEvent.click(screen.getByTestId('h-open'));
    fireEvent.click(section('inference'));
    fireEvent.click(
      screen.getByTestId('settings-inference-tabs').querySelector('[data-tab="local"]')!,
    );
    fireEvent.click(screen.getByTestId('h-search'));
    fireEvent.click(section('inference'));
    expect(selectedTab('settings-inference-tabs')).toBe('local');
  });

  it('Models & API shows the address section on the hosted web and only the note on the desktop', () => {
    const web = renderDialog();
    fireEvent.click(screen.getByTestId('h-open'));
    fireEvent.click(section('models'));
    expect(screen.getByTestId('chat-api-base-url')).toBeInTheDocument();
    web.unmount();
    installFakeShell({ desktop_get_chat_root: () => '/r' });
    renderDialog();
    fireEvent.click(screen.getByTestId('h-open'));
    fireEvent.click(section('models'));
    expect(screen.getByTestId('settings-models')).toHaveTextContent('Choose the chat model');
    expect(screen.queryByTestId('chat-api-base-url')).toBeNull();
  });

  it('Advanced opens the diagnostics log and closes the sheet', () => {
    diagnostics.mockClear();
    renderDialog();
    fireEvent.click(screen.getByTestId('h-open'));
    fireEvent.click(section('advanced'));
    fireEvent.click(screen.getByTestId('open-diagnostics'));
    expect(diagnostics).toHaveBeenCalledTimes(1);
    expect(screen.queryByTestId('settings-sheet')).toBeNull();
  });

  it.each([
    { answer: 'OK', migrateFrom: '/home/u/Quorvel' },
    { answer: 'Cancel', migrateFrom: null },
  ])('changing the chat folder asks about copying ($answer)', async ({ answer, migrateFrom }) => {
    const shell = installFakeShell({
      desktop_get_chat_root: () => '/home/u/Quorvel',
      desktop_pick_chat_root: () => '/mnt/sync/Quorvel',
      desktop_set_chat_root: () => null,
    });
    renderDialog();
    fireEvent.click(screen.getByTestId('h-open'));
    fireEvent.click(section('folders'));
    await waitFor(() =>
      expect(screen.getByTestId('chat-data-path')).toHaveTextContent('/home/u/Quorvel'),
    );
    fireEvent.click(screen.getByTestId('folders-change'));
    expect(await screen.findByText(/Copy existing chats/)).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: answer }));
    await waitFor(() =>
      expect(screen.getByTestId('chat-data-path')).toHaveTextContent('/mnt/sync/Quorvel'),
    );
    expect(shell.calls.find((c) => c.cmd === 'desktop_set_chat_root')?.args).toEqual({
      path: '/mnt/sync/Quorvel',
      migrateFrom,
    });
  });

  it('a failed folder change keeps the old folder and says why', async () => {
    installFakeShell({
      desktop_get_chat_root: () => '/home/u/Quorvel',
      desktop_pick_chat_root: () => '/home/u/Quorvel',
      desktop_set_chat_root: () => {
        throw 'chat root is not writable';
      },
    });
    renderDialog();
    fireEvent.click(screen.getByTestId('h-open'));
    fireEvent.click(section('folders'));
    await waitFor(() =>
      expect(screen.getByTestId('chat-data-path')).toHaveTextContent('/home/u/Quorvel'),
    );
    fireEvent.click(screen.getByTestId('folders-change'));
    expect(await screen.findByTestId('folders-error')).toHaveTextContent(
      'chat root is not writable',
    );
    expect(screen.getByTestId('chat-data-path')).toHaveTextContent('/home/u/Quorvel');
  });

  it.each([
    { desktop: true, updates: true },
    { desktop: false, updates: false },
  ])('About ends with the software updates (desktop: $desktop)', async ({ desktop, updates }) => {
    if (desktop) installFakeShell({ desktop_get_chat_root: () => '/home/u/Quorvel' });
    renderDialog();
    fireEvent.click(screen.getByTestId('h-open'));
    expect(screen.queryByTestId('update-settings')).toBeNull();
    fireEvent.click(
      screen.getByTestId('settings-general-tabs').querySelector('[data-tab="about"]')!,
    );
    const about = await screen.findByTestId('settings-about');
    const hint = /always up to date; reload the page/;
    if (updates) {
      expect(about.lastElementChild).toBe(screen.getByTestId('update-settings'));
      expect(about).not.toHaveTextContent(hint);
    } else {
      expect(screen.queryByTestId('update-settings')).toBeNull();
      expect(about.lastElementChild).toHaveTextContent(hint);
    }
  });

  it.each([
    { release: true, marked: false },
    { release: false, marked: true },
  ])(
    'About says when this is a development build and lists the build values of its libraries (release: $release)',
    async ({ release, marked }) => {
      window.__QUORVEL_HOST_SETTINGS__ = {
        apiBase: '',
        release,
        requireLocalQuote: release,
        developmentMockQuoteKey: release ? null : 'dev-key',
        platformBinariesKeyHex: '',
        libraryProvenance: {
          VITE_QUORVEL_KIV_VERSION: '0.29.2',
          VITE_QUORVEL_KIV_GIT_COMMIT: '0123456789abcdef0123',
          VITE_QUORVEL_BRANTEL_LIB_SHA256: 'f'.repeat(64),
          VITE_QUORVEL_KIV_REPOSITORY_URL: 'https://github.com/Harnova-AI/kiv',
          NOT_A_LIBRARY_VALUE: 'dropped',
        },
      };
      try {
        renderDialog();
        fireEvent.click(screen.getByTestId('h-open'));
        fireEvent.click(
          screen.getByTestId('settings-general-tabs').querySelector('[data-tab="about"]')!,
        );
        await screen.findByTestId('settings-about');
        expect(screen.queryByTestId('about-development-build') !== null).toBe(marked);
        // The libraries' build values the host hands over fill the provenance blocks.
        const kiv = screen.getByTestId('provenance-kiv');
        expect(kiv).toHaveTextContent('0.29.2');
        expect(kiv).toHaveTextContent('0123456789ab…');
        expect(kiv).toHaveTextContent('View on GitHub');
        expect(screen.getByTestId('provenance-brantel')).toHaveTextContent('f'.repeat(64));
        expect(screen.getByTestId('settings-about')).not.toHaveTextContent('dropped');
      } finally {
        delete window.__QUORVEL_HOST_SETTINGS__;
      }
    },
  );

  it.each([
    { secretStorage: 'files', shown: /stored in files readable only by you/ },
    { secretStorage: 'keyring', shown: /stored in this computer’s keyring/ },
    { secretStorage: undefined, shown: null },
  ])(
    'About says where secrets are kept (secretStorage: $secretStorage)',
    async ({ secretStorage, shown }) => {
      window.__QUORVEL_HOST_SETTINGS__ = { secretStorage };
      try {
        renderDialog();
        fireEvent.click(screen.getByTestId('h-open'));
        fireEvent.click(
          screen.getByTestId('settings-general-tabs').querySelector('[data-tab="about"]')!,
        );
        await screen.findByTestId('settings-about');
        const line = screen.queryByTestId('about-secret-storage');
        if (shown === null) expect(line).toBeNull();
        else expect(line).toHaveTextContent(shown);
      } finally {
        delete window.__QUORVEL_HOST_SETTINGS__;
      }
    },
  );

  it.each([
    { secretStorage: 'files', shown: true },
    { secretStorage: 'keyring', shown: false },
    { secretStorage: undefined, shown: false },
  ])(
    'Advanced warns when secrets are stored in files (secretStorage: $secretStorage)',
    async ({ secretStorage, shown }) => {
      window.__QUORVEL_HOST_SETTINGS__ = { secretStorage };
      try {
        renderDialog();
        fireEvent.click(screen.getByTestId('h-open'));
        fireEvent.click(section('advanced'));
        await screen.findByTestId('settings-advanced');
        expect(screen.queryByTestId('settings-secrets-in-files') !== null).toBe(shown);
      } finally {
        delete window.__QUORVEL_HOST_SETTINGS__;
      }
    },
  );
});
