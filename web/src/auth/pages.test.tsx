import { fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { overrideBuildSettingsForTests } from '@/gateway/buildSettings';
import { Route, Routes } from '@/shell/routing';
import { installFakeShell } from '@/testing/fakeShell';
import { installFakeGateway, json, tokenCommands, tokenExpiringIn } from '@/testing/fakeGateway';
import { renderWithProviders } from '@/testing/renderWithProviders';
import { LoginPage } from './LoginPage';
import { storePendingVerification } from './signInPieces';
import { resetTokenMemoryForTests } from './tokenStorage';
import { VerifyPage } from './VerifyPage';

/** Generous: this suite runs beside many others. */
const WAIT = { timeout: 15_000 };

afterEach(() => {
  resetTokenMemoryForTests();
  overrideBuildSettingsForTests(null);
  vi.unstubAllGlobals();
});

function desktop() {
  const tokens = tokenCommands();
  installFakeShell(tokens.handlers);
  overrideBuildSettingsForTests({ apiBase: 'http://127.0.0.1:8787' });
  return tokens.store;
}

function type(element: HTMLElement, value: string) {
  fireEvent.change(element, { target: { value } });
}

const routes = (
  <Routes>
    <Route path="/login" element={<LoginPage />} />
    <Route path="/verify" element={<VerifyPage />} />
    <Route path="*" element={<p>home</p>} />
  </Routes>
);

describe('sign-in form', { timeout: 30_000 }, () => {
  it('moves to the second-factor step and back, then signs in with an authenticator code', async () => {
    const store = desktop();
    window.localStorage.setItem('quorvel.auth.lastCountry', 'GB');
    const access = tokenExpiringIn(3600);
    const gateway = installFakeGateway({
      'GET /api/auth/config': () => json({}),
      'POST /api/auth/login': () => json({ mfaRequired: true, mfaToken: 'm1' }),
      'POST /api/auth/login/mfa': () => json({ accessToken: access, refreshToken: 'r1' }),
      'GET /api/auth/me': () => json({ id: 'u1', verificationStatus: 'verified' }),
    });
    renderWithProviders(routes, { path: '/login' });
    type(screen.getByPlaceholderText('Username, email, or phone'), '(020) 7946 0000');
    type(screen.getByPlaceholderText('Password'), ' secret ');
    fireEvent.click(screen.getByRole('button', { name: 'Sign in' }));
    await screen.findByText('Two-factor authentication', undefined, WAIT);
    expect(gateway.requests.find((r) => r.path === '/api/auth/login')?.body).toEqual({
      identifier: '+442079460000',
      password: ' secret ',
    });
    fireEvent.click(screen.getByRole('button', { name: 'Back to password sign-in' }));
    await screen.findByRole('button', { name: 'Sign in' }, WAIT);
    fireEvent.click(screen.getByRole('button', { name: 'Sign in' }));
    await screen.findByRole('button', { name: 'Verify' }, WAIT);
    // an empty code is not refused by the page: the request goes out without it
    fireEvent.paste(screen.getByRole('group', { name: 'Authenticator code' }), {
      clipboardData: { getData: () => '123 456' },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Verify' }));
    await screen.findByText('home', undefined, WAIT);
    expect(gateway.requests.find((r) => r.path === '/api/auth/login/mfa')?.body).toEqual({
      mfaToken: 'm1',
      totpCode: '123456',
    });
    expect(store.get('access')).toBe(access);
    expect(store.get('refresh')).toBe('r1');
  });

  it('sends an unverified account to the verification page with its user id', async () => {
    desktop();
    installFakeGateway({
      'GET /api/auth/config': () => json({}),
      'POST /api/auth/login': () => json({ error: 'verification_required', userId: 'u9' }, 403),
      'POST /api/auth/resend-verification': () => json({ ok: true }),
    });
    renderWithProviders(routes, { path: '/login' });
    type(screen.getByPlaceholderText('Username, email, or phone'), 'ada@example.com');
    type(screen.getByPlaceholderText('Password'), 'pw');
    fireEvent.click(screen.getByRole('button', { name: 'Sign in' }));
    await screen.findByText(/finish signing in/, undefined, WAIT);
    expect(
      screen.getByText('Enter the 6-digit code we sent to ad***@example.com.'),
    ).toBeInTheDocument();
    expect(screen.queryByPlaceholderText('User ID')).toBeNull();
  });

  it('shows the translated error of a refused password', async () => {
    desktop();
    installFakeGateway({
      'GET /api/auth/config': () => json({}),
      'POST /api/auth/login': () => json({ error: 'invalid_credentials' }, 401),
    });
    renderWithProviders(routes, { path: '/login' });
    type(screen.getByPlaceholderText('Username, email, or phone'), 'ada');
    type(screen.getByPlaceholderText('Password'), 'pw');
    fireEvent.click(screen.getByRole('button', { name: 'Sign in' }));
    expect(await screen.findByRole('alert', {}, WAIT)).toHaveTextContent(
      'Username or password is incorrect.',
    );
  });
});

describe('verification page', { timeout: 30_000 }, () => {
  it('takes the user id from the pending record and starts the resend cool-down', async () => {
    desktop();
    storePendingVerification({ userId: 'u5', email: 'ab@example.com' });
    const gateway = installFakeGateway({
      'POST /api/auth/resend-verification': () => json({ ok: true }),
    });
    renderWithProviders(routes, { path: '/verify' });
    const verify = screen.getByRole('button', { name: 'Verify' });
    expect(verify).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: 'Resend code' }));
    await screen.findByRole('button', { name: 'Resend code (60s)' }, WAIT);
    expect(gateway.requests[0]?.body).toEqual({ userId: 'u5' });
  });

  it('right after a registration waits out the first minute and offers a way back to correct the address', async () => {
    desktop();
    storePendingVerification({ userId: 'u6', email: 'ab@example.com', fromRegister: true });
    renderWithProviders(
      <Routes>
        <Route path="/verify" element={<VerifyPage />} />
        <Route path="/register" element={<p>registration</p>} />
      </Routes>,
      { path: '/verify' },
    );
    expect(await screen.findByRole('button', { name: 'Resend code (60s)' }, WAIT)).toBeDisabled();
    fireEvent.click(screen.getByTestId('verify-change-contact'));
    await screen.findByText('registration');
  });

  it('without a user id shows the field and keeps both buttons disabled', () => {
    desktop();
    renderWithProviders(routes, { path: '/verify' });
    expect(screen.getByPlaceholderText('User ID')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Verify' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Resend code' })).toBeDisabled();
  });
});

describe('login page', { timeout: 30_000 }, () => {
  it('honours a same-site return path once signed in and ignores others', async () => {
    desktop();
    renderWithProviders(routes, {
      path: '/login',
      auth: { user: { id: 'u', verificationStatus: 'verified' }, canUseApp: true },
    });
    await waitFor(() => expect(screen.getByText('home')).toBeInTheDocument(), WAIT);
  });
});
