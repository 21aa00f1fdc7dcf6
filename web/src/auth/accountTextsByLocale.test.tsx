// The account pages speak the page's language in what they build from the gateway's answers: a
// sign-in that never reached the gateway, and the country and route of a registration.
import { fireEvent, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { overrideBuildSettingsForTests } from '@/gateway/buildSettings';
import { Route, Routes } from '@/shell/routing';
import { installFakeShell } from '@/testing/fakeShell';
import { installFakeGateway, json, tokenCommands } from '@/testing/fakeGateway';
import { renderWithProviders } from '@/testing/renderWithProviders';
import { LoginPage } from './LoginPage';
import { RegisterPage } from './RegisterPage';
import { resetTokenMemoryForTests } from './tokenStorage';

const WAIT = { timeout: 15_000 };
const BASE = 'http://127.0.0.1:8787';

afterEach(() => {
  resetTokenMemoryForTests();
  overrideBuildSettingsForTests(null);
  vi.unstubAllGlobals();
});

function desktopIn(locale: string) {
  window.localStorage.setItem('quorvel.locale', locale);
  installFakeShell(tokenCommands().handlers);
  overrideBuildSettingsForTests({ apiBase: BASE });
}

const routes = (
  <Routes>
    <Route path="/login" element={<LoginPage />} />
    <Route path="/register" element={<RegisterPage />} />
  </Routes>
);

describe('a sign-in that could not connect', { timeout: 30_000 }, () => {
  it.each([
    ['en', "Sign-in couldn't connect.", `open ${BASE} in a browser`],
    ['zh-CN', '登录无法连接。', `请在浏览器中打开 ${BASE}`],
  ])('in %s says so in the language with the address to try', async (locale, start, address) => {
    desktopIn(locale);
    // the login request has no answer: the fetch fails as an unreachable host does
    installFakeGateway({ 'GET /api/auth/config': () => json({}) });
    renderWithProviders(routes, { path: '/login' });
    fireEvent.change(document.getElementById('login-identifier')!, { target: { value: 'ada' } });
    fireEvent.change(document.getElementById('login-password')!, { target: { value: 'pw' } });
    fireEvent.click(document.getElementById('login-submit')!);
    const alert = await screen.findByRole('alert', {}, WAIT);
    expect(alert.textContent?.startsWith(start)).toBe(true);
    expect(alert).toHaveTextContent(address);
  });
});

describe('the registration route preview', { timeout: 30_000 }, () => {
  it.each([
    ['en', 'United States (US)', `Local development gateway (US) → QUORVEL (global) · ${BASE}`],
    ['zh-CN', '美国 (US)', `美国网关 → QUORVEL（全球） · ${BASE}`],
  ])('in %s names the country "%s" and the route "%s"', async (locale, country, route) => {
    desktopIn(locale);
    window.localStorage.setItem('quorvel.auth.lastCountry', 'US');
    installFakeGateway({
      'GET /api/auth/config': () => json({}),
      'GET /api/auth/route-preview': () =>
        json({
          label: 'Local development gateway (US)',
          idp: 'quorvel',
          region: 'global',
          apiBaseUrl: BASE,
          registerOnThisOrigin: true,
        }),
    });
    renderWithProviders(routes, { path: '/register' });
    expect(await screen.findByTestId('route-preview', {}, WAIT)).toHaveTextContent(route);
    const label = locale === 'en' ? 'Country / region' : '国家 / 地区';
    expect(screen.getByRole('combobox', { name: label })).toHaveValue(country);
  });
});
