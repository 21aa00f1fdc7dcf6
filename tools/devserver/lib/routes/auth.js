// The "/api/auth/" operations of signing in: configuration, registration and verification,
// login, the signed-in user, refresh and logout. Every 2xx answer has a JSON body, and
// every answer that starts a session carries `apiBaseUrl` = this server's root.
import { randomBytes } from 'node:crypto';

import { bearerToken, fail, readJson, setPageSessionCookie } from '../http.js';
import { createSessions } from '../sessions.js';
import { USERNAME_RULE, usernameAllowed } from '../usernames.js';
import { pendingMfa } from './mfa.js';

export function register(router, ctx) {
  const { accounts, tokens, store } = ctx;

  const sessions = createSessions(ctx);
  const session = (user, req, sessionId, res) => {
    const started = sessions.start(user, req, sessionId);
    if (res) setPageSessionCookie(req, res, started.accessToken);
    return started;
  };
  const authUser = (user) => sessions.authUser(user);

  router.get('/api/auth/config', () => ({
    csrfToken: randomBytes(16).toString('hex'),
    humanVerificationRequired: false,
    turnstileSiteKey: null,
    developmentGateway: true,
  }));

  router.post('/api/auth/register', async (req) => {
    const body = await readJson(req);
    const username = typeof body.username === 'string' ? body.username.trim() : '';
    const password = typeof body.password === 'string' ? body.password : '';
    if (!username) fail(400, 'identifier_required');
    if (!usernameAllowed(username)) fail(400, `invalid_username:${USERNAME_RULE}`);
    if (!password) fail(400, 'password_required');
    if (password.length < 8) fail(400, 'invalid_password:at least 8 characters');
    if (password.length > 256) fail(400, 'invalid_password:too long');
    if (accounts.byIdentifier(username)) fail(409, 'username_taken');
    const { user } = accounts.create({ username, password, email: body.email, country: body.country });
    return { userId: user.id, verificationRequired: true, skipVerification: false, orgApplicationPending: false };
  });

  router.post('/api/auth/verify', async (req, res) => {
    const body = await readJson(req);
    const user = body.userId ? accounts.byId(String(body.userId)) : accounts.byIdentifier(body.email ?? body.phone);
    if (!user) fail(400, 'code_invalid');
    if (!accounts.verify(user, String(body.code ?? '').trim())) fail(400, 'code_invalid');
    return { verified: true, ...session(user, req, undefined, res) };
  });

  router.post('/api/auth/resend-verification', async (req) => {
    const body = await readJson(req);
    const user = body.userId ? accounts.byId(String(body.userId)) : accounts.byIdentifier(body.email ?? body.phone);
    // The same answer whether or not such an account waits: nothing is told about accounts.
    if (user && user.verificationStatus !== 'verified') accounts.reissueCode(user);
    return { ok: true };
  });

  router.post('/api/auth/login', async (req, res) => {
    const body = await readJson(req);
    const identifier = body.identifier ?? body.username;
    if (typeof identifier !== 'string' || identifier.trim() === '') fail(400, 'identifier_required');
    if (typeof body.password !== 'string' || body.password === '') fail(400, 'password_required');
    const user = accounts.byIdentifier(identifier);
    if (!user || !accounts.passwordMatches(user, body.password)) fail(401, 'invalid_credentials');
    if (user.verificationStatus !== 'verified') fail(403, 'verification_required', { userId: user.id });
    if (user.totp?.enabled) return { mfaRequired: true, mfaToken: pendingMfa(ctx).issue(user) };
    return session(user, req, undefined, res);
  });

  router.get('/api/auth/me', (req) => authUser(ctx.requireUser(req)));

  router.post('/api/auth/refresh', async (req) => {
    const body = await readJson(req);
    const token = typeof body.refreshToken === 'string' ? body.refreshToken.trim() : '';
    const hash = tokens.hashRefreshToken(token);
    const entry = store.state.refreshTokens.find((t) => t.hash === hash);
    if (!token || !entry || entry.expiresAt <= ctx.now()) fail(401, 'session_invalid');
    const user = accounts.byId(entry.userId);
    if (!user) fail(401, 'session_invalid');
    // Rotation: the used refresh token is gone, a new one (same session) comes with the answer.
    store.update((s) => {
      s.refreshTokens = s.refreshTokens.filter((t) => t.hash !== hash && t.expiresAt > ctx.now());
    });
    return session(user, req, entry.sessionId);
  });

  router.post('/api/auth/logout', async (req, res) => {
    const body = await readJson(req);
    const sid = sessions.currentSessionId(req);
    const userId = ctx.tokens.verifyAccess(bearerToken(req));
    if (sid && userId) sessions.revoke(userId, (t) => t.sessionId === sid);
    setPageSessionCookie(req, res, null);
    if (typeof body.refreshToken === 'string') {
      const hash = tokens.hashRefreshToken(body.refreshToken.trim());
      store.update((s) => {
        s.refreshTokens = s.refreshTokens.filter((t) => t.hash !== hash);
      });
    }
    return { ok: true };
  });
}
