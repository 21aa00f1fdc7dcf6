import { screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { installFakeShell } from '@/testing/fakeShell';
import { renderWithProviders } from '@/testing/renderWithProviders';
import { AppRoutes } from './AppRoutes';
import { hostedAppGuardDecision } from './hostedAppGuardDecision';

const location = () => screen.getByTestId('location').textContent;
const signedIn = { user: { id: 'u1', email: 'a@b.c' }, canUseApp: true };
const unverified = { user: { id: 'u1', email: 'a@b.c' }, canUseApp: false };

describe('app-shell table (desktop)', () => {
  it.each([
    { path: '/', at: '/', app: true },
    { path: '/app', at: '/app', app: true },
    { path: '/preview-ended', at: '/', app: true },
    { path: '/TRABCDEFGH', at: '/', app: true },
    { path: '/some/where', at: '/', app: true },
    { path: '/terms', at: '/terms', app: false },
  ])('$path → $at', async ({ path, at, app }) => {
    installFakeShell();
    renderWithProviders(<AppRoutes />, { path, auth: { loading: true } });
    await waitFor(() => expect(location()).toBe(at), { timeout: 10_000 });
    // The application's screens open once the chat folder is ready.
    if (app) await screen.findByTestId('app-shell-root', {}, { timeout: 10_000 });
    else expect(screen.queryByTestId('app-shell-root')).toBeNull();
  });
});

describe('hosted table', () => {
  it.each([
    { name: 'root while loading', path: '/', auth: { loading: true }, at: '/', text: 'Loading…' },
    { name: 'root signed out', path: '/', auth: {}, at: '/login' },
    { name: 'root signed in', path: '/', auth: signedIn, at: '/app' },
    {
      name: 'app while loading',
      path: '/app',
      auth: { loading: true },
      at: '/app',
      text: 'Loading…',
    },
    { name: 'app signed out', path: '/app', auth: {}, at: '/login' },
    { name: 'app unverified', path: '/app', auth: unverified, at: '/verify' },
    {
      name: 'app billing return signed out',
      path: '/app?billing=cancel',
      auth: {},
      at: '/checkout?billing=cancel',
    },
    { name: 'login is no preview code', path: '/login', auth: {}, at: '/login' },
    { name: 'malformed code', path: '/hello', auth: {}, at: '/login' },
    { name: 'two segments', path: '/a/b', auth: {}, at: '/login' },
    { name: 'well-formed code', path: '/trabcdefgh', auth: {}, at: '/trabcdefgh' },
    { name: 'preview ended', path: '/preview-ended', auth: {}, at: '/preview-ended' },
  ])('$name: $path → $at', async ({ path, auth, at, ...rest }) => {
    renderWithProviders(<AppRoutes />, { path, auth });
    await waitFor(() => expect(location()).toBe(at), { timeout: 10_000 });
    if ('text' in rest && rest.text) expect(screen.getByText(rest.text)).toBeInTheDocument();
  });

  it('shows the application to a signed-in user at /app', async () => {
    renderWithProviders(<AppRoutes />, { path: '/app', auth: signedIn });
    expect(await screen.findByTestId('app-shell-root')).toBeInTheDocument();
  });
});

describe('hostedAppGuardDecision', () => {
  it.each([
    {
      name: 'signed in with billing query',
      session: { loading: false, ...signedIn },
      search: '?billing=success',
      out: { kind: 'child' },
    },
    {
      name: 'other billing value',
      session: { loading: false, user: null, canUseApp: false },
      search: '?billing=later',
      out: { kind: 'redirect', to: '/login' },
    },
    {
      name: 'unverified without id',
      session: { loading: false, user: { id: '', email: '' }, canUseApp: false },
      search: '',
      out: { kind: 'redirect', to: '/login' },
    },
  ])('$name', ({ session, search, out }) => {
    expect(hostedAppGuardDecision(session, search)).toEqual(out);
  });
});
