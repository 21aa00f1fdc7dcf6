// A refused one-time code: the boxes take the focus back, emptied when the code itself was wrong,
// so the next try starts in the first box without reaching for the pointer.
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { overrideBuildSettingsForTests } from '@/gateway/buildSettings';
import { Route, Routes } from '@/shell/routing';
import { installFakeShell } from '@/testing/fakeShell';
import { installFakeGateway, json, tokenCommands } from '@/testing/fakeGateway';
import { renderWithProviders } from '@/testing/renderWithProviders';
import { LoginPage } from './LoginPage';
import { storePendingVerification } from './signInPieces';
import { resetTokenMemoryForTests } from './tokenStorage';
import { VerifyPage } from './VerifyPage';

const WAIT = { timeout: 15_000 };

afterEach(() => {
  resetTokenMemoryForTests();
  overrideBuildSettingsForTests(null);
  vi.unstubAllGlobals();
});

function desktop() {
  installFakeShell(tokenCommands().handlers);
  overrideBuildSettingsForTests({ apiBase: 'http://127.0.0.1:8787' });
}

const routes = (
  <Routes>
    <Route path="/login" element={<LoginPage />} />
    <Route path="/verify" element={<VerifyPage />} />
    <Route path="*" element={<p>home</p>} />
  </Routes>
);

function enterCode(group: string, code: string) {
  fireEvent.paste(screen.getByRole('group', { name: group }), {
    clipboardData: { getData: () => code },
  });
}

/** Submits the way a pointer does: the button takes the focus first. */
function press(name: string) {
  const button = screen.getByRole('button', { name });
  button.focus();
  fireEvent.click(button);
}

function filledBoxes(group: string): string {
  return [...screen.getByRole('group', { name: group }).querySelectorAll('[aria-hidden] > div')]
    .map((box) => box.textContent)
    .join('');
}

describe('a refused verification code', { timeout: 30_000 }, () => {
  it.each([
    ['a wrong code', 'code_invalid', 'That code is incorrect.', ''],
    ['an expired code', 'code_expired', 'expired', ''],
    ['a refusal about something else', 'rate_limited', 'Too many', '123456'],
  ])('after %s takes the focus back to the boxes', async (_name, answer, shown, left) => {
    desktop();
    storePendingVerification({ userId: 'u5', email: 'ab@example.com' });
    installFakeGateway({ 'POST /api/auth/verify': () => json({ error: answer }, 400) });
    renderWithProviders(routes, { path: '/verify' });
    enterCode('6-digit code', '123456');
    press('Verify');
    expect(await screen.findByRole('alert', {}, WAIT)).toHaveTextContent(shown);
    await waitFor(() => expect(document.activeElement?.id).toBe('verify-code'));
    expect(filledBoxes('6-digit code')).toBe(left);
  });
});

describe('a refused authenticator code at sign-in', { timeout: 30_000 }, () => {
  it('empties the boxes and focuses them again', async () => {
    desktop();
    installFakeGateway({
      'GET /api/auth/config': () => json({}),
      'POST /api/auth/login': () => json({ mfaRequired: true, mfaToken: 'm1' }),
      'POST /api/auth/login/mfa': () => json({ error: 'code_invalid' }, 400),
    });
    renderWithProviders(routes, { path: '/login' });
    fireEvent.change(screen.getByPlaceholderText('Username, email, or phone'), {
      target: { value: 'ada' },
    });
    fireEvent.change(screen.getByPlaceholderText('Password'), { target: { value: 'pw' } });
    press('Sign in');
    await screen.findByRole('button', { name: 'Verify' }, WAIT);
    enterCode('Authenticator code', '654321');
    press('Verify');
    await screen.findByRole('alert', {}, WAIT);
    await waitFor(() => expect(document.activeElement?.id).toBe('login-totp'));
    expect(filledBoxes('Authenticator code')).toBe('');
  });
});
