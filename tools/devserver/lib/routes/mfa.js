// Two-factor authentication with an authenticator app (RFC 6238 TOTP): enrolment with a
// provisioning URI, confirmation that returns one-time backup codes, the second sign-in
// step, step-up before a password change, and disabling. The TOTP secret stays in the
// state file (the server must compute codes); backup codes are kept only as hashes.
import { randomBytes } from 'node:crypto';
import * as OTPAuth from 'otpauth';

import { fail, readJson } from '../http.js';
import { createSessions } from '../sessions.js';

const PENDING_TTL_MS = 5 * 60 * 1000;
const BACKUP_CODE_COUNT = 10;
const pendingByCtx = new WeakMap();

function totpFor(user, secretBase32) {
  return new OTPAuth.TOTP({
    issuer: 'Quorvel (development)',
    label: user.username,
    algorithm: 'SHA1',
    digits: 6,
    period: 30,
    secret: OTPAuth.Secret.fromBase32(secretBase32),
  });
}

/** Short-lived one-use tokens: the second sign-in step and the step-up proof. */
export function pendingMfa(ctx) {
  let board = pendingByCtx.get(ctx);
  if (!board) {
    board = new Map();
    pendingByCtx.set(ctx, board);
  }
  const issue = (user, kind = 'login') => {
    const token = randomBytes(24).toString('base64url');
    board.set(token, { userId: user.id, kind, expiresAt: ctx.now() + PENDING_TTL_MS });
    return token;
  };
  const take = (token, kind = 'login') => {
    const entry = typeof token === 'string' ? board.get(token) : undefined;
    if (!entry) return null;
    board.delete(token);
    if (entry.kind !== kind || entry.expiresAt <= ctx.now()) return null;
    return ctx.accounts.byId(entry.userId);
  };
  return { issue, take };
}

export function register(router, ctx) {
  const { accounts, store } = ctx;
  const sessions = createSessions(ctx);
  const pending = pendingMfa(ctx);

  function totpMatches(user, code) {
    const text = String(code ?? '').replace(/\s+/g, '');
    if (!user.totp?.secret || !/^\d{6}$/.test(text)) return false;
    return totpFor(user, user.totp.secret).validate({ token: text, timestamp: ctx.now(), window: 1 }) !== null;
  }

  /** Uses one backup code when `code` is one; true when it was. */
  function useBackupCode(user, code) {
    const text = String(code ?? '').trim().toLowerCase();
    if (!text) return false;
    const index = (user.totp?.backupCodes ?? []).findIndex((stored) => accounts.secretMatches(text, stored));
    if (index < 0) return false;
    store.update(() => user.totp.backupCodes.splice(index, 1));
    return true;
  }

  function secondFactorMatches(user, code) {
    return totpMatches(user, code) || useBackupCode(user, code);
  }

  function requirePassword(user, password) {
    if (typeof password !== 'string' || password === '') fail(400, 'password_required');
    if (!accounts.passwordMatches(user, password)) fail(401, 'invalid_password');
  }

  router.post('/api/auth/login/mfa', async (req) => {
    const body = await readJson(req);
    const user = pending.take(body.mfaToken, 'login');
    if (!user) fail(401, 'session_invalid');
    const ok = body.recoveryCode ? useBackupCode(user, body.recoveryCode) : totpMatches(user, body.totpCode);
    if (!ok) fail(401, 'code_invalid');
    return sessions.start(user, req);
  });

  router.post('/api/auth/mfa/totp/enroll', async (req) => {
    const user = ctx.requireUser(req);
    const body = await readJson(req);
    requirePassword(user, body.password);
    if (user.totp?.enabled) fail(409, 'mfa_already_enabled');
    const secret = new OTPAuth.Secret({ size: 20 }).base32;
    store.update(() => {
      user.totp = { secret, enabled: false, backupCodes: [] };
    });
    return { provisioningUri: totpFor(user, secret).toString() };
  });

  router.post('/api/auth/mfa/totp/confirm', async (req) => {
    const user = ctx.requireUser(req);
    const body = await readJson(req);
    if (!user.totp?.secret || user.totp.enabled) fail(409, 'enroll_failed');
    if (!totpMatches(user, body.code)) fail(400, 'code_invalid');
    const codes = Array.from({ length: BACKUP_CODE_COUNT }, () => randomBytes(5).toString('hex'));
    store.update(() => {
      user.totp.enabled = true;
      user.totp.backupCodes = codes.map((code) => accounts.hashSecret(code));
    });
    return { backupCodes: codes };
  });

  router.post('/api/auth/mfa/totp/disable', async (req) => {
    const user = ctx.requireUser(req);
    const body = await readJson(req);
    requirePassword(user, body.password);
    if (!user.totp?.enabled) fail(409, 'mfa_not_enabled');
    if (!secondFactorMatches(user, body.totpCode)) fail(400, 'code_invalid');
    store.update(() => {
      delete user.totp;
    });
    return { ok: true };
  });

  router.post('/api/auth/step-up', async (req) => {
    const user = ctx.requireUser(req);
    const body = await readJson(req);
    requirePassword(user, body.password);
    if (user.totp?.enabled && !secondFactorMatches(user, body.totpCode)) fail(400, 'code_invalid');
    return { token: pending.issue(user, 'step-up') };
  });

  /** For the password change: whether `token` proves a fresh step-up of `user`. */
  ctx.takeStepUp = (user, token) => pending.take(token, 'step-up')?.id === user.id;
}
