// Signed-in sessions: each sign-in issues an access token (carrying the session id) and a
// refresh token (kept only as a hash, with the session's id, label and user agent), and
// the account as "/api/auth/me" describes it.
import { randomUUID } from 'node:crypto';
import { billingFieldsOf } from './routes/billing.js';

import { bearerToken } from './http.js';

const REFRESH_TTL_MS = 30 * 24 * 60 * 60 * 1000;

export function createSessions(ctx) {
  const { tokens, store } = ctx;

  return {
    /** Starts a session for `user`; `sessionId` keeps the id of a renewed one. */
    start(user, req, sessionId = randomUUID()) {
      const refreshToken = tokens.newRefreshToken();
      const userAgent = typeof req?.headers['user-agent'] === 'string' ? req.headers['user-agent'].slice(0, 300) : '';
      const client = typeof req?.headers['x-quorvel-client'] === 'string' ? req.headers['x-quorvel-client'] : '';
      store.update((s) =>
        s.refreshTokens.push({
          hash: tokens.hashRefreshToken(refreshToken),
          userId: user.id,
          sessionId,
          clientLabel: client === 'quorvel-desktop' ? 'Quorvel Desktop · Linux' : '',
          userAgent,
          expiresAt: ctx.now() + REFRESH_TTL_MS,
        }),
      );
      return { accessToken: tokens.accessToken(user.id, { sid: sessionId }), refreshToken, apiBaseUrl: ctx.publicBaseUrl() };
    },
    /** The session id named by the request's access token, or null. */
    currentSessionId(req) {
      return tokens.claims(bearerToken(req))?.sid ?? null;
    },
    /** Ends sessions of `userId` matching `keep(entry) === false`. */
    revoke(userId, drop) {
      store.update((s) => {
        s.refreshTokens = s.refreshTokens.filter((t) => t.userId !== userId || !drop(t));
      });
    },
    authUser(user) {
      return {
        id: user.id,
        email: user.email || null,
        phone: null,
        username: user.username,
        publicUid: user.id.slice(0, 8),
        region: 'global',
        apiBaseUrl: ctx.publicBaseUrl(),
        verificationStatus: user.verificationStatus,
        accountKind: user.accountKind ?? 'personal',
        accountTier: user.accountTier,
        mfaEnabled: Boolean(user.totp?.enabled),
        passkeyCount: (user.passkeys ?? []).length,
        messagesRemaining: user.messagesRemaining ?? null,
        membershipBadge: user.membershipBadge ?? null,
        ...billingFieldsOf(user),
      };
    },
  };
}
