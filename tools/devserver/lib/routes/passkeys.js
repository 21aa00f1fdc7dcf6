// The passkey endpoints of "/api/auth/webauthn/": registration of a passkey by a signed-in user
// (after the password), the list and removal of a user's passkeys, and signing in with one. The
// gateway is the WebAuthn relying party of its own public origin: every answer is verified for
// that origin and relying-party id, with a challenge that is used once and lasts five minutes.
import { randomUUID } from 'node:crypto';

import {
  generateAuthenticationOptions,
  generateRegistrationOptions,
  verifyAuthenticationResponse,
  verifyRegistrationResponse,
} from '@simplewebauthn/server';

import { fail, readJson, setPageSessionCookie } from '../http.js';
import { createSessions } from '../sessions.js';

const CHALLENGE_TTL_MS = 5 * 60 * 1000;
const NAME_MAX = 64;

export function register(router, ctx) {
  const { accounts, store } = ctx;
  const sessions = createSessions(ctx);
  const challenges = new Map(); // challengeId -> { challenge, kind, userId, expiresAt }

  const relyingParty = () => {
    const base = new URL(ctx.publicBaseUrl());
    return { origin: base.origin, rpID: base.hostname };
  };
  const passkeysOf = (user) => user.passkeys ?? [];
  const remember = (kind, challenge, userId) => {
    const id = randomUUID();
    for (const [key, entry] of challenges) if (entry.expiresAt <= ctx.now()) challenges.delete(key);
    challenges.set(id, { challenge, kind, userId, expiresAt: ctx.now() + CHALLENGE_TTL_MS });
    return id;
  };
  const takeChallenge = (challengeId, kind) => {
    const entry = typeof challengeId === 'string' ? challenges.get(challengeId) : undefined;
    if (entry) challenges.delete(challengeId);
    if (!entry || entry.kind !== kind || entry.expiresAt <= ctx.now()) fail(400, 'webauthn_challenge_invalid');
    return entry;
  };
  const requirePassword = (user, password) => {
    if (typeof password !== 'string' || password === '') fail(400, 'password_required');
    if (!accounts.passwordMatches(user, password)) fail(401, 'invalid_password');
  };

  router.post('/api/auth/webauthn/register/options', async (req) => {
    const user = ctx.requireUser(req);
    const body = await readJson(req);
    requirePassword(user, body.password);
    const { rpID } = relyingParty();
    const options = await generateRegistrationOptions({
      rpName: 'Quorvel',
      rpID,
      userName: user.username,
      userID: new TextEncoder().encode(user.id),
      attestationType: 'none',
      excludeCredentials: passkeysOf(user).map((p) => ({ id: p.credentialId, transports: p.transports })),
      authenticatorSelection: { residentKey: 'preferred', userVerification: 'preferred' },
    });
    return { options, challengeId: remember('register', options.challenge, user.id) };
  });

  router.post('/api/auth/webauthn/register/verify', async (req) => {
    const user = ctx.requireUser(req);
    const body = await readJson(req);
    const entry = takeChallenge(body.challengeId, 'register');
    if (entry.userId !== user.id) fail(400, 'webauthn_challenge_invalid');
    const { origin, rpID } = relyingParty();
    let verification;
    try {
      verification = await verifyRegistrationResponse({
        response: body.response,
        expectedChallenge: entry.challenge,
        expectedOrigin: origin,
        expectedRPID: rpID,
        requireUserVerification: false,
      });
    } catch {
      fail(400, 'passkey_registration_failed');
    }
    if (!verification.verified || !verification.registrationInfo) fail(400, 'passkey_registration_failed');
    const { credential } = verification.registrationInfo;
    const name = (typeof body.name === 'string' ? body.name.trim() : '').slice(0, NAME_MAX) || 'Passkey';
    store.update(() => {
      user.passkeys = [
        ...passkeysOf(user).filter((p) => p.credentialId !== credential.id),
        {
          credentialId: credential.id,
          publicKey: Buffer.from(credential.publicKey).toString('base64url'),
          counter: credential.counter,
          transports: credential.transports ?? [],
          name,
          createdAt: new Date(ctx.now()).toISOString(),
        },
      ];
    });
    return { credentialId: credential.id };
  });

  router.get('/api/auth/webauthn/credentials', (req) => {
    const user = ctx.requireUser(req);
    return { passkeys: passkeysOf(user).map((p) => ({ credentialId: p.credentialId, name: p.name })) };
  });

  router.post('/api/auth/webauthn/credentials', async (req) => {
    const user = ctx.requireUser(req);
    const body = await readJson(req);
    requirePassword(user, body.password);
    if (!passkeysOf(user).some((p) => p.credentialId === body.credentialId)) fail(404, 'passkey_not_found');
    store.update(() => {
      user.passkeys = passkeysOf(user).filter((p) => p.credentialId !== body.credentialId);
    });
    return { ok: true };
  });

  router.post('/api/auth/webauthn/login/options', async (req) => {
    const body = await readJson(req);
    const identifier = typeof body.identifier === 'string' ? body.identifier.trim() : '';
    const user = identifier ? accounts.byIdentifier(identifier) : null;
    const { rpID } = relyingParty();
    // Without a known user the authenticator offers the passkeys it holds for this site.
    const options = await generateAuthenticationOptions({
      rpID,
      userVerification: 'preferred',
      allowCredentials: user ? passkeysOf(user).map((p) => ({ id: p.credentialId, transports: p.transports })) : [],
    });
    return { options, challengeId: remember('login', options.challenge, null) };
  });

  router.post('/api/auth/webauthn/login/verify', async (req, res) => {
    const body = await readJson(req);
    const entry = takeChallenge(body.challengeId, 'login');
    const credentialId = typeof body.response?.id === 'string' ? body.response.id : '';
    const user = store.state.users.find((u) => passkeysOf(u).some((p) => p.credentialId === credentialId));
    const passkey = user && passkeysOf(user).find((p) => p.credentialId === credentialId);
    if (!user || !passkey) fail(401, 'invalid_credentials');
    const { origin, rpID } = relyingParty();
    let verification;
    try {
      verification = await verifyAuthenticationResponse({
        response: body.response,
        expectedChallenge: entry.challenge,
        expectedOrigin: origin,
        expectedRPID: rpID,
        requireUserVerification: false,
        credential: {
          id: passkey.credentialId,
          publicKey: new Uint8Array(Buffer.from(passkey.publicKey, 'base64url')),
          counter: passkey.counter,
          transports: passkey.transports,
        },
      });
    } catch {
      fail(401, 'invalid_credentials');
    }
    if (!verification.verified) fail(401, 'invalid_credentials');
    if (user.verificationStatus !== 'verified') fail(403, 'verification_required', { userId: user.id });
    store.update(() => {
      passkey.counter = verification.authenticationInfo.newCounter;
    });
    const started = sessions.start(user, req);
    setPageSessionCookie(req, res, started.accessToken);
    return started;
  });
}
