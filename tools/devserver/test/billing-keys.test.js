// Plans and billing (simulated checkout and portal), attested API keys and the application
// for a team plan on the development server.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startDevServer } from '../lib/server.js';
import { KEY_PLANS, MINTS_PER_HOUR } from '../lib/routes/zentora-keys.js';

const USERS = [
  { username: 'ada', password: 'a long password', email: 'ada@example.com' },
  { username: 'bob', password: 'a long password', email: 'bob@example.com' },
  { username: 'cy', password: 'a long password', email: 'cy@example.com', accountTier: 'standard' },
  { username: 'dee', password: 'a long password', email: 'dee@example.com' },
  { username: 'eve', password: 'a long password', email: 'eve@example.com' },
];
let server;
let stateDir;
let clock = Date.UTC(2026, 0, 1);
const tokens = {};

async function call(path, { method = 'GET', body, as } = {}) {
  const res = await fetch(`${server.url}${path}`, {
    method,
    headers: {
      ...(body !== undefined ? { 'Content-Type': 'application/json' } : {}),
      ...(as ? { Authorization: `Bearer ${tokens[as]}` } : {}),
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  let json = null;
  try {
    json = JSON.parse(text);
  } catch {
    /* an HTML page */
  }
  return { status: res.status, json, text };
}

async function signIn(user) {
  const { json } = await call('/api/auth/login', { method: 'POST', body: { identifier: user.username, password: user.password } });
  tokens[user.username] = json.accessToken;
}

before(async () => {
  stateDir = mkdtempSync(join(tmpdir(), 'devserver-billing-'));
  server = await startDevServer({ stateDir, users: USERS, now: () => clock });
  for (const user of USERS) await signIn(user);
});

after(async () => {
  await server.close();
  rmSync(stateDir, { recursive: true, force: true });
});

test('a free account pays on the simulated checkout page and becomes Pro', async () => {
  const status = await call('/api/billing/stripe', { as: 'ada' });
  assert.deepEqual([status.json.configured, status.json.checkoutAvailable, status.json.portalAvailable], [true, true, false]);
  const me = await call('/api/auth/me', { as: 'ada' });
  assert.equal(me.json.billingVisible, true);
  assert.equal(me.json.subscriptionPricing, undefined);

  const checkout = await call('/api/billing/checkout', { method: 'POST', body: { plan: 'pro', interval: 'year' }, as: 'ada' });
  assert.equal(checkout.status, 200);
  assert.equal(checkout.json.mode, 'checkout');
  assert.ok(checkout.json.url.startsWith(`${server.url}/__devserver/billing/checkout/`), checkout.json.url);
  const pagePath = new URL(checkout.json.url).pathname;
  const page = await call(pagePath);
  assert.match(page.text, /Pay \(simulated\)/);
  assert.match(page.text, /\$200/);
  assert.equal((await call('/api/auth/me', { as: 'ada' })).json.accountTier, 'free', 'nothing changes before paying');

  const paid = await call(`${pagePath}/complete`, { method: 'POST', body: {} });
  assert.deepEqual(paid.json, { ok: true, state: 'paid' });
  const after = await call('/api/auth/me', { as: 'ada' });
  assert.equal(after.json.accountTier, 'pro');
  assert.deepEqual(after.json.subscriptionPricing, { effectiveMonthly: 20, currency: 'USD' });

  const portal = await call('/api/billing/portal', { method: 'POST', as: 'ada' });
  assert.equal(portal.status, 200);
  assert.match((await call(new URL(portal.json.url).pathname)).text, /Plan: pro/);
  assert.equal((await call('/api/billing/stripe', { as: 'ada' })).json.portalAvailable, true);
});

test('plan changes of a paid account: refusals, confirmation, interval', async () => {
  const table = [
    { body: { plan: 'standard' }, status: 409, error: 'already_pro' },
    { body: { plan: 'pro_plus', interval: 'month' }, status: 409, error: 'upgrade_confirmation_required' },
    { body: { action: 'change_interval', interval: 'year' }, status: 200 },
    { body: { plan: 'pro_plus', interval: 'month', confirmPaidUpgrade: true }, status: 200, mode: 'subscription_update' },
    { body: { plan: 'pro_plus' }, status: 409, error: 'already_pro_plus' },
  ];
  for (const row of table) {
    const got = await call('/api/billing/checkout', { method: 'POST', body: row.body, as: 'cy' });
    assert.equal(got.status, row.status, JSON.stringify(row.body));
    if (row.error) assert.equal(got.json.error, row.error);
    if (row.mode) assert.equal(got.json.mode, row.mode);
  }
  assert.equal((await call('/api/auth/me', { as: 'cy' })).json.accountTier, 'pro_plus');
  const free = await call('/api/billing/checkout', { method: 'POST', body: { action: 'change_interval', interval: 'year' }, as: 'bob' });
  assert.deepEqual([free.status, free.json.error], [400, 'upgrade_requires_subscription']);
});

test('attested API keys: create, list, limits, revoke; the secret is never stored', async () => {
  const empty = await call('/api/zentora/keys', { as: 'bob' });
  assert.deepEqual(
    [empty.json.activeCount, empty.json.maxActiveKeys, empty.json.tier, empty.json.keys],
    [0, KEY_PLANS.free.maxActiveKeys, 'free', []],
  );
  const secrets = [];
  for (const label of ['first', 'second']) {
    const created = await call('/api/zentora/keys', { method: 'POST', body: { label: `  ${label} ` }, as: 'bob' });
    assert.equal(created.status, 200, created.text);
    assert.match(created.json.apiKey, /^zk_dev_/);
    assert.equal(created.json.key.label, label);
    assert.ok(created.json.apiKey.startsWith(created.json.key.prefix));
    secrets.push(created.json.apiKey);
  }
  const full = await call('/api/zentora/keys', { method: 'POST', body: { label: 'third' }, as: 'bob' });
  assert.deepEqual([full.status, full.json.error], [409, 'key_limit_reached']);
  const tooLong = await call('/api/zentora/keys', { method: 'POST', body: { label: 'x'.repeat(65) }, as: 'bob' });
  assert.deepEqual([tooLong.status, tooLong.json.error], [400, 'label_too_long']);

  const listed = await call('/api/zentora/keys', { as: 'bob' });
  assert.equal(listed.json.activeCount, 2);
  assert.ok(!JSON.stringify(listed.json).includes(secrets[0]), 'the list never carries a secret');
  const state = readFileSync(join(stateDir, 'state.json'), 'utf8');
  for (const secret of secrets) assert.ok(!state.includes(secret), 'the state file keeps no secret');

  const [first] = listed.json.keys;
  const foreign = await call(`/api/zentora/keys/${encodeURIComponent(first.keyId)}/revoke`, { method: 'POST', body: { reason: 'user_revoke' }, as: 'dee' });
  assert.deepEqual([foreign.status, foreign.json.error], [404, 'key_not_found']);
  const revoked = await call(`/api/zentora/keys/${encodeURIComponent(first.keyId)}/revoke`, { method: 'POST', body: { reason: 'user_revoke' }, as: 'bob' });
  assert.equal(revoked.status, 200);
  assert.equal(revoked.json.key.revokedAt, clock);
  const afterRevoke = await call('/api/zentora/keys', { as: 'bob' });
  assert.equal(afterRevoke.json.activeCount, 1);
  assert.equal(afterRevoke.json.keys.length, 2, 'revoked keys stay listed');
});

test('minting is limited per hour', async () => {
  let last;
  for (let i = 0; i <= MINTS_PER_HOUR; i++) {
    last = await call('/api/zentora/keys', { method: 'POST', body: { label: `k${i}` }, as: 'eve' });
    if (last.status === 200) {
      const { json } = await call('/api/zentora/keys', { as: 'eve' });
      await call(`/api/zentora/keys/${json.keys.at(-1).keyId}/revoke`, { method: 'POST', body: {}, as: 'eve' });
    }
  }
  assert.deepEqual([last.status, last.json.error], [429, 'mint_rate_limited']);
  clock += 3_600_000;
  await signIn(USERS[4]);
  assert.equal((await call('/api/zentora/keys', { method: 'POST', body: { label: 'later' }, as: 'eve' })).status, 200);
});

test('team plan application: checks in order, then pending', async () => {
  await signIn(USERS[3]);
  const org = { orgLegalName: 'Acme GmbH', workEmail: 'ops@acme.example', seatCount: 3, useCase: 'contracts' };
  const table = [
    [{ intent: 'team', orgApplication: { ...org, orgLegalName: ' ' } }, 400, 'invalid_org_legal_name'],
    [{ intent: 'team', orgApplication: { ...org, workEmail: 'nope' } }, 400, 'invalid_work_email'],
    [{ intent: 'team', orgApplication: { ...org, workEmail: 'me@gmail.com' } }, 400, 'consumer_email_not_allowed'],
    [{ intent: 'enterprise', orgApplication: org }, 400, 'seat_count_below_minimum'],
    [{ intent: 'team', orgApplication: org }, 200, null],
    [{ intent: 'team', orgApplication: org }, 409, 'org_application_pending'],
  ];
  for (const [body, status, error] of table) {
    const got = await call('/api/auth/org-application', { method: 'POST', body, as: 'dee' });
    assert.equal(got.status, status, JSON.stringify(body));
    if (error) assert.equal(got.json.error, error);
  }
  const me = await call('/api/auth/org-application/me', { as: 'dee' });
  assert.deepEqual(me.json.application, {
    status: 'pending',
    intent: 'team',
    orgLegalName: 'Acme GmbH',
    workEmailMasked: 'o***@acme.example',
    rejectReason: null,
  });
});
