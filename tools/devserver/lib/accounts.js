// Accounts of the development gateway: passwords kept as scrypt hashes with a salt,
// verification codes as hashes, never a password or code in the clear on disk.
import { randomBytes, randomInt, randomUUID, scryptSync, timingSafeEqual } from 'node:crypto';

function hashSecret(secret, salt = randomBytes(16).toString('hex')) {
  return { salt, hash: scryptSync(String(secret), salt, 32).toString('hex') };
}

function secretMatches(secret, stored) {
  if (!stored) return false;
  const given = scryptSync(String(secret), stored.salt, 32);
  return timingSafeEqual(given, Buffer.from(stored.hash, 'hex'));
}

export function createAccounts({ store, outbox = new Map(), log = () => {} }) {
  const users = () => store.state.users;
  const byIdentifier = (identifier) => {
    const id = String(identifier ?? '').trim().toLowerCase();
    if (!id) return null;
    return users().find((u) => u.username.toLowerCase() === id || (u.email && u.email.toLowerCase() === id)) ?? null;
  };

  return {
    byId: (id) => users().find((u) => u.id === id) ?? null,
    byIdentifier,
    /** Creates an account; returns the user and the verification code (null when verified at once). */
    create({ username, password, email = '', country = '', verified = false, accountTier = 'free' }) {
      const code = verified ? null : String(randomInt(0, 1_000_000)).padStart(6, '0');
      const user = {
        id: randomUUID(),
        username: String(username).trim(),
        email: String(email ?? '').trim(),
        country: String(country ?? ''),
        password: hashSecret(password),
        verificationStatus: verified ? 'verified' : 'pending',
        verificationCode: code ? hashSecret(code) : null,
        accountTier,
        createdAt: new Date().toISOString(),
      };
      store.update((s) => s.users.push(user));
      if (code) {
        // What a real gateway would mail: kept in memory for tests and printed for the developer.
        outbox.set(user.username, code);
        log(`verification code for ${user.username}: ${code}`);
      }
      return { user, code };
    },
    passwordMatches: (user, password) => secretMatches(password, user.password),
    setPassword(user, password) {
      store.update(() => {
        user.password = hashSecret(password);
      });
    },
    /** A fresh verification code for an account still waiting, sent like the first. */
    reissueCode(user) {
      const code = String(randomInt(0, 1_000_000)).padStart(6, '0');
      store.update(() => {
        user.verificationCode = hashSecret(code);
      });
      outbox.set(user.username, code);
      log(`verification code for ${user.username}: ${code}`);
      return code;
    },
    hashSecret,
    secretMatches,
    /** Marks the account verified when `code` is its code. */
    verify(user, code) {
      if (user.verificationStatus === 'verified') return true;
      if (!secretMatches(code, user.verificationCode)) return false;
      store.update(() => {
        user.verificationStatus = 'verified';
        user.verificationCode = null;
      });
      return true;
    },
  };
}
