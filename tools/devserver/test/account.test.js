// The account surface of the development server: two-factor sign-in with real RFC 6238
// codes, step-up, sessions, password reset, user-name checks and preview passes.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import * as OTPAuth from 'otpauth';

import { startDevServer } from '../lib/server.js';

const USER = { username: 'grace', password: 'a long password', email: 'grace@example.com' };
let server;
let stateDir;

async function call(path, { method = 'GET', body, token } = {}) {
  const res = await fetch(`${server.url}${path}`, {
    method,
    headers: {
      ...(body !== undefined ? { 'Content-Type': 'application/json' } : {}),
      ...(token ? { Authorization: `Bearer ${token}` } : {}),
      'X-Quorvel-Client': 'quorvel-desktop',
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: res.status, json: await res.json() };
}

const login = (password = USER.password) =>
  call('/api/auth/login', { method: 'POST', body: { identifier: USER.username, password } });

function codeFor(uri, offsetSteps = 0) {
  const totp = OTPAuth.URI.parse(uri);
  return totp.generate({ timestamp: Date.now() + offsetSteps * 30_000 });
}

before(async () => {
  stateDir = mkdtempSync(join(tmpdir(), 'devserver-account-'));
  server = await startDevServer({ stateDir, users: [USER] });
});

after(async () => {
  await server.close();
  rmSync(stateDir, { recursive: true, force: true });
});

test('user names, route preview and regions', async () => {
  const table = [
    ['/api/auth/check-username?username=grace', { available: false, reason: 'username_taken' }],
    ['/api/auth/check-username?username=Newbie', { available: true, username: 'newbie' }],
    ['/api/auth/check-username?username=a%20b', { available: false }],
    // The rule the registration hint states: Chinese names from two characters on.
    [`/api/auth/check-username?username=${encodeURIComponent('测试用户')}`, { available: true, username: '测试用户' }],
    [`/api/auth/check-username?username=${encodeURIComponent('测试')}`, { available: true }],
    [`/api/auth/check-username?username=${encodeURIComponent('测')}`, { available: false }],
    [`/api/auth/check-username?username=ab`, { available: false }],
    [`/api/auth/check-username?username=${'a'.repeat(33)}`, { available: false }],
    ['/api/auth/route-preview?country=de', { idp: 'quorvel', region: 'global', registerOnThisOrigin: true }],
  ];
  for (const [path, expected] of table) {
    const { status, json } = await call(path);
    assert.equal(status, 200, path);
    for (const [key, value] of Object.entries(expected)) assert.equal(json[key], value, `${path} ${key}`);
  }
  assert.match((await call('/api/auth/check-username?username=a%20b')).json.reason, /^invalid_username:/);
  assert.equal((await call('/api/auth/regions')).json.regions[0].apiBaseUrl, server.url);
});

test('TOTP: enrol, confirm, sign in with a second factor, backup codes are single-use, disable', async () => {
  const first = (await login()).json;
  const token = first.accessToken;
  assert.ok(token);
  assert.equal((await call('/api/auth/mfa/totp/enroll', { method: 'POST', body: { password: 'wrong one!' }, token })).json.error, 'invalid_password');
  const { provisioningUri } = (await call('/api/auth/mfa/totp/enroll', { method: 'POST', body: { password: USER.password }, token })).json;
  assert.match(provisioningUri, /^otpauth:\/\/totp\//);
  assert.equal((await call('/api/auth/mfa/totp/confirm', { method: 'POST', body: { code: '000000' }, token })).json.error, 'code_invalid');
  const confirmed = await call('/api/auth/mfa/totp/confirm', { method: 'POST', body: { code: codeFor(provisioningUri) }, token });
  assert.equal(confirmed.status, 200);
  assert.equal(confirmed.json.backupCodes.length, 10);
  assert.equal((await call('/api/auth/me', { token })).json.mfaEnabled, true);

  const second = (await login()).json;
  assert.equal(second.mfaRequired, true);
  assert.equal(second.accessToken, undefined);
  const wrong = await call('/api/auth/login/mfa', { method: 'POST', body: { mfaToken: second.mfaToken, totpCode: codeFor(provisioningUri, 10) } });
  assert.equal(wrong.json.error, 'code_invalid');
  // a step token is used once, right or wrong
  const reused = await call('/api/auth/login/mfa', { method: 'POST', body: { mfaToken: second.mfaToken, totpCode: codeFor(provisioningUri) } });
  assert.equal(reused.json.error, 'session_invalid');
  const third = (await login()).json;
  const signedIn = await call('/api/auth/login/mfa', { method: 'POST', body: { mfaToken: third.mfaToken, totpCode: codeFor(provisioningUri) } });
  assert.ok(signedIn.json.accessToken);
  assert.equal(signedIn.json.apiBaseUrl, server.url);

  const backup = confirmed.json.backupCodes[0];
  const viaBackup = await call('/api/auth/login/mfa', { method: 'POST', body: { mfaToken: (await login()).json.mfaToken, recoveryCode: backup } });
  assert.ok(viaBackup.json.accessToken);
  const again = await call('/api/auth/login/mfa', { method: 'POST', body: { mfaToken: (await login()).json.mfaToken, recoveryCode: backup } });
  assert.equal(again.json.error, 'code_invalid');

  // a password change needs a step-up proof while two-factor is on
  const newToken = signedIn.json.accessToken;
  const noStepUp = await call('/api/auth/account/password', { method: 'POST', body: { currentPassword: USER.password, newPassword: 'another long one' }, token: newToken });
  assert.equal(noStepUp.json.error, 'step_up_required');
  const stepUp = await call('/api/auth/step-up', { method: 'POST', body: { password: USER.password, totpCode: codeFor(provisioningUri) }, token: newToken });
  const changed = await call('/api/auth/account/password', {
    method: 'POST',
    body: { currentPassword: USER.password, newPassword: 'another long one', stepUpToken: stepUp.json.token },
    token: newToken,
  });
  assert.deepEqual(changed.json, { reauthRequired: false });
  const disabled = await call('/api/auth/mfa/totp/disable', { method: 'POST', body: { password: 'another long one', totpCode: codeFor(provisioningUri) }, token: newToken });
  assert.equal(disabled.status, 200);
  assert.ok((await login('another long one')).json.accessToken);
  USER.password = 'another long one';
});

test('sessions: the current one is marked; revoking one ends its refresh', async () => {
  const a = (await login()).json;
  const b = (await login()).json;
  const list = (await call('/api/auth/sessions', { token: a.accessToken })).json.sessions;
  const mine = list.filter((s) => s.current);
  assert.equal(mine.length, 1);
  assert.equal(mine[0].clientLabel, 'Quorvel Desktop · Linux');
  const other = list.find((s) => !s.current && s.id !== mine[0].id);
  assert.ok(other);
  const bId = (await call('/api/auth/sessions', { token: b.accessToken })).json.sessions.find((s) => s.current).id;
  await call('/api/auth/sessions', { method: 'POST', body: { sessionId: bId }, token: a.accessToken });
  assert.equal((await call('/api/auth/refresh', { method: 'POST', body: { refreshToken: b.refreshToken } })).json.error, 'session_invalid');
  assert.ok((await call('/api/auth/refresh', { method: 'POST', body: { refreshToken: a.refreshToken } })).json.accessToken);
  // signing out ends the session named by the access token
  const c = (await login()).json;
  await call('/api/auth/logout', { method: 'POST', token: c.accessToken });
  assert.equal((await call('/api/auth/refresh', { method: 'POST', body: { refreshToken: c.refreshToken } })).json.error, 'session_invalid');
});

test('password reset with the code the server logged', async () => {
  const who = { email: USER.email };
  await call('/api/auth/password-reset/request', { method: 'POST', body: who });
  const code = server.ctx.outbox.get(`reset:${USER.username}`);
  assert.match(code, /^\d{6}$/);
  assert.equal((await call('/api/auth/password-reset/verify', { method: 'POST', body: { ...who, code: 'nope' } })).json.error, 'code_invalid');
  assert.equal((await call('/api/auth/password-reset/verify', { method: 'POST', body: { ...who, code } })).status, 200);
  const short = await call('/api/auth/password-reset/confirm', { method: 'POST', body: { ...who, code, password: 'short' } });
  assert.equal(short.json.error, 'invalid_password:at least 8 characters');
  assert.equal((await call('/api/auth/password-reset/confirm', { method: 'POST', body: { ...who, code, password: 'reset password 1' } })).status, 200);
  assert.ok((await login('reset password 1')).json.accessToken);
  // nothing is told about unknown accounts
  assert.equal((await call('/api/auth/password-reset/request', { method: 'POST', body: { email: 'nobody@example.com' } })).status, 200);
  USER.password = 'reset password 1';
});

test('preview passes, export, deletion and the passkey refusal', async () => {
  const redeemed = await call('/api/auth/preview-pass/redeem', { method: 'POST', body: { code: 'tr23456789' } });
  assert.equal(redeemed.status, 200);
  const me = (await call('/api/auth/me', { token: redeemed.json.accessToken })).json;
  assert.equal(me.accountKind, 'preview_pass');
  assert.equal(me.messagesRemaining, 20);
  assert.equal((await call('/api/auth/preview-pass/redeem', { method: 'POST', body: { code: 'TR0000000O' } })).status, 404);
  const token = (await login()).json.accessToken;
  const exported = (await call('/api/auth/account/export', { token })).json;
  assert.equal(exported.account.username, USER.username);
  assert.ok(!JSON.stringify(exported).includes('salt'));
  assert.equal((await call('/api/auth/account/delete', { method: 'POST', body: { password: 'x' }, token })).json.error, 'invalid_password');
  assert.equal((await call('/api/auth/account/delete', { method: 'POST', body: { password: USER.password }, token })).status, 200);
});

test('passkey registration asks for the password and verifies what comes back', async () => {
  const token = (await login()).json.accessToken;
  const options = (body) => call('/api/auth/webauthn/register/options', { method: 'POST', body, token });
  assert.equal((await options({ password: 'wrong' })).json.error, 'invalid_password');
  assert.equal((await options({})).json.error, 'password_required');
  const { json } = await options({ password: USER.password });
  // The relying party is the gateway's own origin.
  assert.equal(json.options.rp.id, new URL(server.url).hostname);
  assert.match(json.options.challenge, /^[A-Za-z0-9_-]{20,}$/);
  const verify = (challengeId) =>
    call('/api/auth/webauthn/register/verify', {
      method: 'POST',
      body: { challengeId, response: { id: 'x', rawId: 'x', type: 'public-key', response: {} }, name: 'Key' },
      token,
    });
  assert.equal((await verify(json.challengeId)).json.error, 'passkey_registration_failed');
  // A challenge is used once.
  assert.equal((await verify(json.challengeId)).json.error, 'webauthn_challenge_invalid');
  assert.deepEqual((await call('/api/auth/webauthn/credentials', { token })).json, { passkeys: [] });
  const signIn = await call('/api/auth/webauthn/login/options', { method: 'POST', body: {} });
  assert.equal(signIn.status, 200);
  const refused = await call('/api/auth/webauthn/login/verify', {
    method: 'POST',
    body: { challengeId: signIn.json.challengeId, response: { id: 'unknown' } },
  });
  assert.equal(refused.json.error, 'invalid_credentials');
});

test('accounts and two-factor state survive a restart', async () => {
  await server.close();
  server = await startDevServer({ stateDir });
  assert.ok((await login()).json.accessToken);
});
