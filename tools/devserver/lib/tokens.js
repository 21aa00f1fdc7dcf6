// Session tokens: the access token is a JWT (HS256 under the server's token key) whose
// `exp` the page reads; refresh tokens are opaque random texts, stored only as hashes.
import { createHash, createHmac, randomBytes, timingSafeEqual } from 'node:crypto';

const b64url = (buf) => Buffer.from(buf).toString('base64url');

export function createTokens({ key, now, accessTokenSeconds = 15 * 60 }) {
  const signature = (input) => createHmac('sha256', key).update(input).digest();

  return {
    accessToken(userId, extra = {}) {
      const issued = Math.floor(now() / 1000);
      const head = b64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
      const body = b64url(JSON.stringify({ ...extra, sub: userId, iat: issued, exp: issued + accessTokenSeconds, jti: randomBytes(8).toString('hex') }));
      return `${head}.${body}.${b64url(signature(`${head}.${body}`))}`;
    },
    /** The user id of a valid, unexpired access token, or null. */
    verifyAccess(token) {
      return this.claims(token)?.sub ?? null;
    },
    /** The claims of a valid, unexpired access token with a text `sub`, or null. */
    claims(token) {
      if (typeof token !== 'string') return null;
      const parts = token.split('.');
      if (parts.length !== 3) return null;
      const expected = signature(`${parts[0]}.${parts[1]}`);
      const given = Buffer.from(parts[2], 'base64url');
      if (given.length !== expected.length || !timingSafeEqual(given, expected)) return null;
      try {
        const claims = JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
        if (typeof claims.exp !== 'number' || claims.exp * 1000 <= now()) return null;
        return typeof claims.sub === 'string' ? claims : null;
      } catch {
        return null;
      }
    },
    newRefreshToken: () => randomBytes(32).toString('base64url'),
    hashRefreshToken: (token) => createHash('sha256').update(String(token)).digest('hex'),
  };
}
