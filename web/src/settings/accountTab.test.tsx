import { configure, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AuthUser } from '@/auth/authTypes';
import { ZentoraKeysPanel } from '@/apiKeys/ZentoraKeysPanel';
import { BillingSection } from '@/billing/BillingSection';
import { TeamApplicationPanel } from '@/billing/TeamApplicationPanel';
import { installFakeShell } from '@/testing/fakeShell';
import { installFakeGateway, json } from '@/testing/fakeGateway';
import { renderWithProviders } from '@/testing/renderWithProviders';

// These tests render whole screens; on a loaded machine that can take more than a second.
configure({ asyncUtilTimeout: 5_000 });

afterEach(() => {
  vi.unstubAllGlobals();
});

const offers = {
  configured: true,
  checkoutAvailable: true,
  portalAvailable: true,
  provider: 'stripe',
  pricePlans: { yearly: true, pro: true, proPlus: true },
  subscription: {},
};

function renderBilling(user: AuthUser, refreshMe = vi.fn(async () => true)) {
  renderWithProviders(<BillingSection user={user} expandTeamApply={false} />, {
    auth: { user, signedIn: true, accessToken: 't', refreshMe },
  });
  return refreshMe;
}

describe('BillingSection', () => {
  it('asks before charging a standard account for Pro, and changes the plan in place', async () => {
    const user: AuthUser = { id: 'u', accountTier: 'standard', email: 's@acme.example' };
    const gateway = installFakeGateway({
      'GET /api/billing/stripe': () => json(offers),
      'GET /api/auth/me': () => json({ ...user }),
      'POST /api/billing/checkout': () => json({ mode: 'subscription_update' }),
    });
    const refreshMe = renderBilling(user);
    fireEvent.click(await screen.findByTestId('billing-upgrade-pro'));
    const dialog = await screen.findByTestId('app-confirm-dialog');
    expect(dialog).toHaveTextContent('Upgrade now?');
    fireEvent.click(within(dialog).getByTestId('app-confirm-ok'));
    await waitFor(() => expect(gateway.count('POST /api/billing/checkout')).toBe(1));
    expect(gateway.requests.find((r) => r.method === 'POST')?.body).toEqual({
      plan: 'pro',
      interval: 'month',
      confirmPaidUpgrade: true,
    });
    await waitFor(() => expect(refreshMe.mock.calls.length).toBeGreaterThanOrEqual(2));
  });

  it('opens checkout for a free account without asking, then waits for the payment', async () => {
    const shell = installFakeShell({ desktop_open_external_http_url: () => null });
    const user: AuthUser = { id: 'u', accountTier: 'free' };
    installFakeGateway({
      'GET /api/billing/stripe': () => json(offers),
      'GET /api/auth/me': () => json({ ...user }),
      'POST /api/billing/checkout': () =>
        json({ mode: 'checkout', url: 'http://127.0.0.1:9/__devserver/billing/checkout/abc' }),
    });
    // The first refresh belongs to the tier check; the waiting ones stay pending.
    let calls = 0;
    const refreshMe = vi.fn(() =>
      calls++ === 0 ? Promise.resolve(true) : new Promise<boolean>(() => undefined),
    );
    renderBilling(user, refreshMe);
    fireEvent.click(await screen.findByTestId('billing-upgrade-standard'));
    expect(await screen.findByTestId('billing-waiting')).toBeInTheDocument();
    expect(screen.queryByTestId('app-confirm-dialog')).toBeNull();
    expect(shell.calls.find((c) => c.cmd === 'desktop_open_external_http_url')?.args).toEqual({
      url: 'http://127.0.0.1:9/__devserver/billing/checkout/abc',
    });
  });

  it('offers a mainland-China account nothing but the notice', async () => {
    installFakeGateway({ 'GET /api/billing/stripe': () => json(offers) });
    renderBilling({ id: 'u', accountTier: 'free', region: 'cn' });
    expect(await screen.findByText(/Mainland China billing/)).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByText('Loading plan…')).toBeNull());
    expect(screen.queryByTestId('billing-upgrade-standard')).toBeNull();
    expect(screen.queryByTestId('billing-checkout-link')).toBeNull();
    expect(screen.queryByTestId('team-apply')).toBeNull();
  });

  it('shows the yearly price of a paid plan when yearly is chosen', async () => {
    installFakeGateway({
      'GET /api/billing/stripe': () => json({ ...offers, provider: 'stripe' }),
      'POST /api/billing/checkout': () => json({ ok: true }),
    });
    renderBilling({
      id: 'u',
      accountTier: 'pro',
      subscriptionPricing: { effectiveMonthly: 20, currency: 'USD' },
    });
    expect(await screen.findByTestId('billing-plan')).toHaveTextContent('$20.00 / month');
    fireEvent.click(await screen.findByRole('button', { name: 'Yearly' }));
    await waitFor(() =>
      expect(screen.getByTestId('billing-plan')).toHaveTextContent('$200.00 / year'),
    );
  });

  it('maps a failed status load to the unavailable line and offers no buttons', async () => {
    installFakeGateway({ 'GET /api/billing/stripe': () => new Response('', { status: 502 }) });
    renderBilling({ id: 'u', accountTier: 'free' });
    expect(await screen.findByText(/not configured on this gateway/)).toBeInTheDocument();
    expect(screen.queryByTestId('billing-upgrade-standard')).toBeNull();
  });
});

const keyList = (over: object = {}) => ({
  keys: [
    { keyId: 'k1', label: 'Agent', prefix: 'zk_dev_abcd', lastUsedAt: null, revokedAt: null },
    { keyId: 'k2', label: '', prefix: 'zk_dev_efgh', lastUsedAt: null, revokedAt: null },
  ],
  activeCount: 2,
  maxActiveKeys: 3,
  tier: 'free',
  dailyQuota: 50000,
  usedToday: 1200,
  monthlyQuota: 500000,
  usedThisMonth: 3400,
  ...over,
});

describe('ZentoraKeysPanel', () => {
  it.each([
    [404, '', 'API key request failed. Try again.'],
    [
      403,
      JSON.stringify({ error: 'zentora_disabled' }),
      'API keys are not enabled on this gateway yet.',
    ],
    [401, JSON.stringify({ error: 'unauthorized' }), 'Sign in to manage API keys.'],
  ])('a %d load shows its message', async (status, body, text) => {
    installFakeGateway({ 'GET /api/zentora/keys': () => new Response(body, { status }) });
    renderWithProviders(<ZentoraKeysPanel />);
    expect(await screen.findByTestId('api-keys-error')).toHaveTextContent(text);
  });

  it('shows the slots and both quota lines of a free account, and the monthly line only for Pro', async () => {
    installFakeGateway({ 'GET /api/zentora/keys': () => json(keyList()) });
    const view = renderWithProviders(<ZentoraKeysPanel />);
    const counts = await screen.findByTestId('api-keys-counts');
    expect(counts).toHaveTextContent('Keys: 2 / 3 active');
    expect(counts).toHaveTextContent('Today’s tokens: 1,200 / 50,000');
    expect(counts).toHaveTextContent('This month’s tokens: 3,400 / 500,000');
    view.unmount();
    installFakeGateway({ 'GET /api/zentora/keys': () => json(keyList({ tier: 'Pro' })) });
    renderWithProviders(<ZentoraKeysPanel />);
    const pro = await screen.findByTestId('api-keys-counts');
    expect(pro).not.toHaveTextContent('Today’s tokens');
    expect(pro).toHaveTextContent('This month’s tokens');
  });

  it('creates a key, shows its secret once, and forgets it only after the acknowledgement', async () => {
    let list = keyList();
    const gateway = installFakeGateway({
      'GET /api/zentora/keys': () => json(list),
      'POST /api/zentora/keys': () => {
        list = keyList({ activeCount: 3 });
        return json({ apiKey: 'zk_dev_SECRET' });
      },
    });
    renderWithProviders(<ZentoraKeysPanel />);
    const label = (await screen.findByTestId('api-key-label')) as HTMLInputElement;
    expect(label.maxLength).toBe(64);
    fireEvent.change(label, { target: { value: '   ' } });
    expect(screen.getByTestId('api-key-create')).toBeDisabled();
    fireEvent.change(label, { target: { value: `${'x'.repeat(64)}y` } });
    expect(label.value).toHaveLength(64);
    fireEvent.change(label, { target: { value: ' Research ' } });
    fireEvent.click(screen.getByTestId('api-key-create'));
    expect(await screen.findByTestId('api-key-secret-value')).toHaveTextContent('zk_dev_SECRET');
    expect(gateway.requests.find((r) => r.method === 'POST')?.body).toEqual({ label: 'Research' });
    expect(JSON.stringify({ ...localStorage })).not.toContain('zk_dev_SECRET');
    const done = screen.getByTestId('api-key-dismiss');
    expect(done).toBeDisabled();
    fireEvent.click(screen.getByTestId('api-key-stored'));
    fireEvent.click(done);
    expect(screen.queryByText('zk_dev_SECRET')).toBeNull();
    expect(await screen.findByText(/reached the key limit/)).toBeInTheDocument();
  });

  it.each([
    ['key_limit_reached', 'You have reached the key limit'],
    ['mint_rate_limited', 'Too many keys created recently'],
    ['label_required', 'Enter a label for this key.'],
    ['something_else', 'API key request failed. Try again.'],
  ])('a refused create (%s) says why', async (code, text) => {
    installFakeGateway({
      'GET /api/zentora/keys': () => json(keyList()),
      'POST /api/zentora/keys': () => json({ error: code }, 400),
    });
    renderWithProviders(<ZentoraKeysPanel />);
    fireEvent.change(await screen.findByTestId('api-key-label'), { target: { value: 'a' } });
    fireEvent.click(screen.getByTestId('api-key-create'));
    expect(await screen.findByTestId('api-keys-error')).toHaveTextContent(text);
  });

  it('a create that cannot reach the gateway shows the network text', async () => {
    installFakeGateway({ 'GET /api/zentora/keys': () => json(keyList()) });
    renderWithProviders(<ZentoraKeysPanel />);
    fireEvent.change(await screen.findByTestId('api-key-label'), { target: { value: 'a' } });
    fireEvent.click(screen.getByTestId('api-key-create'));
    expect(await screen.findByTestId('api-keys-error')).toHaveTextContent(
      'Could not reach the API key service.',
    );
  });

  it('revoking drops the count before the reload answers', async () => {
    let answerReload: (r: Response) => void = () => undefined;
    let loads = 0;
    installFakeGateway({
      'GET /api/zentora/keys': () => {
        loads += 1;
        if (loads === 1) return json(keyList());
        return new Promise<Response>((resolve) => (answerReload = resolve));
      },
      'POST /api/zentora/keys/k1/revoke': () => json({ ok: true }),
    });
    renderWithProviders(<ZentoraKeysPanel />);
    expect(await screen.findByTestId('api-keys-slots')).toHaveTextContent('2 / 3');
    fireEvent.click(screen.getAllByTestId('api-key-revoke')[0]!);
    const dialog = await screen.findByTestId('api-key-revoke-dialog');
    expect(dialog).toHaveTextContent('Agent');
    fireEvent.click(within(dialog).getByTestId('api-key-revoke-confirm'));
    await waitFor(() => expect(screen.getByTestId('api-keys-slots')).toHaveTextContent('1 / 3'));
    expect(screen.queryByTestId('api-key-revoke-dialog')).toBeNull();
    answerReload(json(keyList({ activeCount: 1 })));
  });
});

describe('TeamApplicationPanel', () => {
  it.each<[{ orgLegalName: string; workEmail?: string; seats?: string }, string]>([
    [{ orgLegalName: ' ' }, 'Enter the legal organization name.'],
    [{ orgLegalName: 'Acme', workEmail: 'me@gmail.com' }, 'Use a company work email'],
    [
      { orgLegalName: 'Acme', workEmail: 'ops@acme.example', seats: '2' },
      'at least the minimum seat',
    ],
  ])('checks %j before any request', async (fill, text) => {
    const gateway = installFakeGateway({
      'GET /api/auth/org-application/me': () => json({ application: null }),
    });
    renderWithProviders(<TeamApplicationPanel accountEmail="me@gmail.com" forceOpen />);
    const form = await screen.findByTestId('org-application');
    const inputs = form.querySelectorAll('input');
    expect((inputs[1] as HTMLInputElement).value).toBe('');
    fireEvent.change(inputs[0]!, { target: { value: fill.orgLegalName } });
    if (fill.workEmail) fireEvent.change(inputs[1]!, { target: { value: fill.workEmail } });
    if (fill.seats) fireEvent.change(inputs[2]!, { target: { value: fill.seats } });
    fireEvent.click(screen.getByTestId('team-apply-submit'));
    expect(await screen.findByTestId('team-apply-error')).toHaveTextContent(text);
    expect(gateway.count('POST /api/auth/org-application')).toBe(0);
  });

  it('raises the seats for enterprise and keeps them when switching back', async () => {
    installFakeGateway({ 'GET /api/auth/org-application/me': () => json({ application: null }) });
    renderWithProviders(<TeamApplicationPanel accountEmail="ops@acme.example" forceOpen />);
    const seats = (await screen.findByTestId('org-application')).querySelector(
      'input[name="seatCount"]',
    ) as HTMLInputElement;
    expect(seats.value).toBe('3');
    fireEvent.change(screen.getByTestId('team-apply-intent'), { target: { value: 'enterprise' } });
    expect(seats.value).toBe('10');
    fireEvent.change(screen.getByTestId('team-apply-intent'), { target: { value: 'team' } });
    expect(seats.value).toBe('10');
  });

  it('shows a pending answer from the gateway', async () => {
    installFakeGateway({
      'GET /api/auth/org-application/me': () => json({ application: null }),
      'POST /api/auth/org-application': () => json({ error: 'org_application_pending' }, 409),
    });
    renderWithProviders(<TeamApplicationPanel accountEmail="ops@acme.example" forceOpen />);
    const form = await screen.findByTestId('org-application');
    fireEvent.change(form.querySelectorAll('input')[0]!, { target: { value: 'Acme' } });
    fireEvent.click(screen.getByTestId('team-apply-submit'));
    expect(await screen.findByTestId('team-apply-error')).toHaveTextContent(
      'already pending review',
    );
  });

  it('opens by itself for a pending application and hides the form', async () => {
    installFakeGateway({
      'GET /api/auth/org-application/me': () =>
        json({
          application: {
            status: 'pending',
            intent: 'enterprise',
            orgLegalName: 'Acme',
            workEmailMasked: 'o***@acme.example',
          },
        }),
    });
    renderWithProviders(<TeamApplicationPanel accountEmail="ops@acme.example" />);
    fireEvent.click(screen.getByTestId('team-apply-open'));
    expect(await screen.findByTestId('team-apply-state')).toHaveTextContent(
      'Application pending for Acme (o***@acme.example)',
    );
    expect(screen.queryByTestId('team-apply-submit')).toBeNull();
  });
});
