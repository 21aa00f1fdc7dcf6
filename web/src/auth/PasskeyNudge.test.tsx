import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderWithProviders } from '@/testing/renderWithProviders';
import {
  resetUserIntroMemoryForTests,
  USER_INTRO_COMPLETED_EVENT,
  USER_INTRO_COMPLETED_KEY,
} from '@/shell/userIntroState';
import type { AuthUser } from './authTypes';
import { PasskeyNudge, PASSKEY_NUDGE_TARGET } from './PasskeyNudge';
import { PasskeyNudgeHost } from './PasskeyNudgeHost';
import {
  PASSKEY_NUDGE_DISMISSED_KEY,
  PASSKEY_NUDGE_PENDING_KEY,
  readPasskeyNudgeDismissals,
} from './passkeys';

const MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 Safari/605.1.15';
const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 Version/17.0 Safari/605.1.15';

function user(overrides: Partial<AuthUser> = {}): AuthUser {
  return { id: 'u1', username: 'ada', passkeyCount: 0, ...overrides } as AuthUser;
}

function setUserAgent(agent: string) {
  vi.spyOn(window.navigator, 'userAgent', 'get').mockReturnValue(agent);
}

async function renderNudge({
  path = '/app',
  account = user(),
  ui = <PasskeyNudge />,
}: { path?: string; account?: AuthUser | null; ui?: React.ReactNode } = {}) {
  renderWithProviders(ui, { path, auth: { user: account, loading: false } });
  // The device question is answered asynchronously.
  await act(async () => {});
}

beforeEach(() => {
  setUserAgent(MAC);
  (window as { PublicKeyCredential?: unknown }).PublicKeyCredential =
    function PublicKeyCredential() {};
  window.sessionStorage.setItem(PASSKEY_NUDGE_PENDING_KEY, '1');
  window.localStorage.setItem(USER_INTRO_COMPLETED_KEY, '1');
});

afterEach(() => {
  vi.restoreAllMocks();
  delete (window as { PublicKeyCredential?: unknown }).PublicKeyCredential;
  delete (window as { Capacitor?: unknown }).Capacitor;
  window.sessionStorage.clear();
  window.localStorage.clear();
  resetUserIntroMemoryForTests();
});

describe('PasskeyNudge', () => {
  it('shows a status strip with the link to the passkeys section after a sign-in on a Mac', async () => {
    await renderNudge();
    const nudge = screen.getByTestId('passkey-nudge');
    expect(nudge).toHaveAttribute('role', 'status');
    expect(nudge).toHaveTextContent('Sign in faster with a passkey');
    expect(screen.getByTestId('passkey-nudge-add')).toHaveAttribute('href', PASSKEY_NUDGE_TARGET);
  });

  it.each([
    ['on the account security page', { path: '/account/security' }, () => {}],
    ['for a user who has a passkey', { account: user({ passkeyCount: 1 }) }, () => {}],
    ['without a signed-in user', { account: null }, () => {}],
    ['when nothing is pending', {}, () => window.sessionStorage.clear()],
    [
      'for a user who dismissed it before',
      {},
      () => window.localStorage.setItem(PASSKEY_NUDGE_DISMISSED_KEY, '{"u1":true}'),
    ],
    ['on a device that is not an Apple one', {}, () => setUserAgent(LINUX)],
    [
      'when the browser cannot run a ceremony',
      {},
      () => delete (window as { PublicKeyCredential?: unknown }).PublicKeyCredential,
    ],
    [
      'while the first-run introduction is due',
      {},
      () => window.localStorage.removeItem(USER_INTRO_COMPLETED_KEY),
    ],
  ])('stays hidden %s', async (_, options, arrange) => {
    arrange();
    await renderNudge(options);
    expect(screen.queryByTestId('passkey-nudge')).toBeNull();
  });

  it('appears once the introduction is finished', async () => {
    window.localStorage.removeItem(USER_INTRO_COMPLETED_KEY);
    await renderNudge();
    expect(screen.queryByTestId('passkey-nudge')).toBeNull();
    window.localStorage.setItem(USER_INTRO_COMPLETED_KEY, '1');
    await act(async () => {
      window.dispatchEvent(new Event(USER_INTRO_COMPLETED_EVENT));
    });
    expect(screen.getByTestId('passkey-nudge')).toBeInTheDocument();
  });

  it.each([
    ['the close icon', () => fireEvent.click(screen.getByRole('button', { name: 'Later' }))],
    ['the link', () => fireEvent.click(screen.getByTestId('passkey-nudge-add'))],
  ])('is dismissed for the user by %s', async (_, act) => {
    await renderNudge();
    act();
    expect(screen.queryByTestId('passkey-nudge')).toBeNull();
    expect(readPasskeyNudgeDismissals()).toEqual({ u1: true });
    expect(window.sessionStorage.getItem(PASSKEY_NUDGE_PENDING_KEY)).toBeNull();
  });

  it('following the link opens the passkeys section', async () => {
    await renderNudge();
    fireEvent.click(screen.getByTestId('passkey-nudge-add'));
    expect(screen.getByTestId('location')).toHaveTextContent(PASSKEY_NUDGE_TARGET);
  });

  it('is a dialog with "Later" in the mobile shell', async () => {
    setUserAgent('Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15');
    (window as { Capacitor?: unknown }).Capacitor = {
      isNativePlatform: () => true,
      getPlatform: () => 'ios',
    };
    window.localStorage.setItem(PASSKEY_NUDGE_PENDING_KEY, '1');
    await renderNudge();
    expect(screen.getByRole('dialog')).toHaveAccessibleName('Sign in faster with a passkey');
    fireEvent.click(screen.getByRole('button', { name: 'Later' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(readPasskeyNudgeDismissals()).toEqual({ u1: true });
  });

  it('is placed by its host only while a sign-in left it pending', async () => {
    await renderNudge({ ui: <PasskeyNudgeHost /> });
    expect(await screen.findByTestId('passkey-nudge')).toBeInTheDocument();
  });
});
