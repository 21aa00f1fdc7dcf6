// The rest of the "/api/auth/" surface: regions, user-name check, route preview, password
// reset, sessions, password change, export, deletion, preview passes, organisation
// applications (the passkey endpoints are in passkeys.js).
import { randomInt } from 'node:crypto';

import { fail, readJson } from '../http.js';
import { createSessions } from '../sessions.js';
import { USERNAME_RULE, usernameAllowed } from '../usernames.js';

const PREVIEW_CODE = /^TR[A-HJ-NP-Z2-9]{8}$/;
const PREVIEW_MESSAGES = 20;

/** Personal mail services a team application may not use as its work address. */
const PERSONAL_MAIL_DOMAINS = ['gmail.com', 'googlemail.com', 'outlook.com', 'hotmail.com', 'live.com', 'yahoo.com', 'icloud.com', 'qq.com', '163.com', '126.com'];

export function register(router, ctx) {
  const { accounts, store } = ctx;
  const sessions = createSessions(ctx);

  function passwordRule(password) {
    if (typeof password !== 'string' || password === '') fail(400, 'password_required');
    if (password.length < 8) fail(400, 'invalid_password:at least 8 characters');
    if (password.length > 256) fail(400, 'invalid_password:too long');
  }

  router.get('/api/auth/regions', () => ({
    regions: [{ id: 'global', label: 'Global (development)', apiBaseUrl: ctx.publicBaseUrl() }],
  }));

  router.get('/api/auth/check-username', (req, res, { url }) => {
    const username = (url.searchParams.get('username') ?? '').trim();
    if (!usernameAllowed(username)) return { available: false, username, reason: `invalid_username:${USERNAME_RULE}` };
    if (accounts.byIdentifier(username)) return { available: false, username, reason: 'username_taken' };
    return { available: true, username: username.toLowerCase() };
  });

  router.get('/api/auth/route-preview', (req, res, { url }) => {
    const country = (url.searchParams.get('country') ?? '').trim().toUpperCase();
    if (!/^[A-Z]{2}$/.test(country)) fail(400, 'invalid_country');
    return {
      label: `Local development gateway (${country})`,
      idp: 'quorvel',
      region: 'global',
      apiBaseUrl: ctx.publicBaseUrl(),
      registerOnThisOrigin: true,
    };
  });

  // Password reset: a six-digit code "sent" like the verification code (printed and kept for tests).
  const resetCodes = new Map();
  const resetTarget = (body) => accounts.byIdentifier(body.email ?? body.phone);

  router.post('/api/auth/password-reset/request', async (req) => {
    const user = resetTarget(await readJson(req));
    if (user) {
      const code = String(randomInt(0, 1_000_000)).padStart(6, '0');
      resetCodes.set(user.id, { hash: accounts.hashSecret(code), expiresAt: ctx.now() + 15 * 60 * 1000 });
      ctx.outbox.set(`reset:${user.username}`, code);
      ctx.log(`password reset code for ${user.username}: ${code}`);
    }
    return { ok: true };
  });

  function checkResetCode(body) {
    const user = resetTarget(body);
    const entry = user ? resetCodes.get(user.id) : undefined;
    if (!entry || entry.expiresAt <= ctx.now()) fail(400, 'code_expired');
    if (!accounts.secretMatches(String(body.code ?? '').trim(), entry.hash)) fail(400, 'code_invalid');
    return user;
  }

  router.post('/api/auth/password-reset/verify', async (req) => {
    checkResetCode(await readJson(req));
    return { ok: true };
  });

  router.post('/api/auth/password-reset/confirm', async (req) => {
    const body = await readJson(req);
    const user = checkResetCode(body);
    passwordRule(body.password);
    accounts.setPassword(user, body.password);
    resetCodes.delete(user.id);
    sessions.revoke(user.id, () => true);
    return { ok: true };
  });

  router.get('/api/auth/sessions', (req) => {
    const user = ctx.requireUser(req);
    const current = sessions.currentSessionId(req);
    const seen = new Set();
    const list = [];
    for (const entry of store.state.refreshTokens) {
      if (entry.userId !== user.id || entry.expiresAt <= ctx.now() || !entry.sessionId || seen.has(entry.sessionId)) continue;
      seen.add(entry.sessionId);
      list.push({ id: entry.sessionId, current: entry.sessionId === current, clientLabel: entry.clientLabel || undefined, userAgent: entry.userAgent || undefined });
    }
    return { sessions: list };
  });

  router.post('/api/auth/sessions', async (req) => {
    const user = ctx.requireUser(req);
    const body = await readJson(req);
    if (body.all === true) sessions.revoke(user.id, () => true);
    else if (typeof body.sessionId === 'string' && body.sessionId) sessions.revoke(user.id, (t) => t.sessionId === body.sessionId);
    else fail(400, 'invalid_request');
    return { ok: true };
  });

  router.post('/api/auth/account/password', async (req) => {
    const user = ctx.requireUser(req);
    const body = await readJson(req);
    if (typeof body.currentPassword !== 'string' || body.currentPassword === '') fail(400, 'password_required');
    if (!accounts.passwordMatches(user, body.currentPassword)) fail(401, 'invalid_password');
    if (user.totp?.enabled && !ctx.takeStepUp(user, body.stepUpToken)) fail(401, 'step_up_required');
    passwordRule(body.newPassword);
    accounts.setPassword(user, body.newPassword);
    const current = sessions.currentSessionId(req);
    sessions.revoke(user.id, (t) => t.sessionId !== current);
    return { reauthRequired: false };
  });

  router.get('/api/auth/account/export', (req) => {
    const user = ctx.requireUser(req);
    return {
      exportedAt: new Date(ctx.now()).toISOString(),
      account: sessions.authUser(user),
      country: user.country,
      createdAt: user.createdAt,
      deletionScheduledAt: user.deletionScheduledAt ?? null,
    };
  });

  router.post('/api/auth/account/delete', async (req) => {
    const user = ctx.requireUser(req);
    const body = await readJson(req);
    if (typeof body.password !== 'string' || body.password === '') fail(400, 'password_required');
    if (!accounts.passwordMatches(user, body.password)) fail(401, 'invalid_password');
    store.update(() => {
      user.deletionScheduledAt = new Date(ctx.now()).toISOString();
    });
    return { ok: true };
  });

  router.post('/api/auth/preview-pass/redeem', async (req) => {
    const body = await readJson(req);
    const code = String(body.code ?? '').trim().toUpperCase();
    if (!PREVIEW_CODE.test(code)) fail(404, 'preview_pass_invalid');
    let user = accounts.byIdentifier(`preview-${code.toLowerCase()}`);
    if (!user) {
      user = accounts.create({ username: `preview-${code.toLowerCase()}`, password: code, verified: true }).user;
      store.update(() => {
        user.accountKind = 'preview_pass';
        user.verificationStatus = 'preview_pass';
        user.messagesRemaining = PREVIEW_MESSAGES;
      });
    }
    if ((user.messagesRemaining ?? 0) <= 0) fail(403, 'preview_pass_exhausted');
    const { accessToken, apiBaseUrl } = sessions.start(user, req);
    return { accessToken, apiBaseUrl };
  });

  router.get('/api/auth/org-application/me', (req) => {
    const user = ctx.requireUser(req);
    return { application: user.orgApplication ?? null };
  });

  router.post('/api/auth/org-application', async (req) => {
    const user = ctx.requireUser(req);
    const body = await readJson(req);
    const org = body.orgApplication ?? {};
    const current = user.orgApplication?.status;
    if (current === 'pending') fail(409, 'org_application_pending');
    if (current === 'approved') fail(409, 'org_application_already_approved');
    if (typeof org.orgLegalName !== 'string' || !org.orgLegalName.trim()) fail(400, 'invalid_org_legal_name');
    const workEmail = String(org.workEmail ?? '').trim().toLowerCase();
    if (!/^[^@\s]+@[^@\s]+\.[^@\s]+$/.test(workEmail)) fail(400, 'invalid_work_email');
    if (PERSONAL_MAIL_DOMAINS.includes(workEmail.slice(workEmail.lastIndexOf('@') + 1))) fail(400, 'consumer_email_not_allowed');
    const minimum = body.intent === 'enterprise' ? 10 : 3;
    if (!(Number(org.seatCount) >= minimum)) fail(400, 'seat_count_below_minimum');
    const application = {
      status: 'pending',
      intent: String(body.intent ?? 'team'),
      orgLegalName: org.orgLegalName.trim(),
      workEmailMasked: workEmail.replace(/^(.).*(@.*)$/, '$1***$2'),
      rejectReason: null,
    };
    store.update(() => {
      user.orgApplication = application;
    });
    return { application };
  });
}
