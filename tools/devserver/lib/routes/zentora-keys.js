// Personal keys for the attested API service: list, create, revoke. A key's secret is shown
// once, in the create answer; the server keeps only its SHA-256 hash and a short prefix.
import { createHash, randomBytes } from 'node:crypto';
import { fail, readJson } from '../http.js';

export const LABEL_MAX_LENGTH = 64;
/** Active keys and token pools per plan. */
export const KEY_PLANS = {
  free: { maxActiveKeys: 2, dailyQuota: 50_000, monthlyQuota: 500_000 },
  standard: { maxActiveKeys: 3, dailyQuota: 200_000, monthlyQuota: 2_000_000 },
  pro: { maxActiveKeys: 5, dailyQuota: 0, monthlyQuota: 10_000_000 },
  pro_plus: { maxActiveKeys: 10, dailyQuota: 0, monthlyQuota: 40_000_000 },
};
export const MINTS_PER_HOUR = 10;
const HOUR_MS = 3_600_000;

function publicKey(entry) {
  return {
    keyId: entry.keyId,
    label: entry.label,
    prefix: entry.prefix,
    lastUsedAt: entry.lastUsedAt ?? null,
    revokedAt: entry.revokedAt ?? null,
  };
}

export function register(router, ctx) {
  const { store } = ctx;
  const keysOf = (user) => store.state.zentoraKeys.filter((k) => k.userId === user.id);
  const planOf = (user) => KEY_PLANS[user.accountTier] ?? KEY_PLANS.free;

  function listAnswer(user) {
    const keys = keysOf(user);
    const plan = planOf(user);
    return {
      keys: keys.map(publicKey),
      activeCount: keys.filter((k) => k.revokedAt == null).length,
      maxActiveKeys: plan.maxActiveKeys,
      tier: user.accountTier ?? 'free',
      dailyQuota: plan.dailyQuota,
      usedToday: 0,
      monthlyQuota: plan.monthlyQuota,
      usedThisMonth: 0,
    };
  }

  router.get('/api/zentora/keys', (req) => listAnswer(ctx.requireUser(req)));

  router.post('/api/zentora/keys', async (req) => {
    const user = ctx.requireUser(req);
    const body = await readJson(req);
    const label = typeof body.label === 'string' ? body.label.trim() : '';
    if (!label) fail(400, 'label_required');
    if ([...label].length > LABEL_MAX_LENGTH) fail(400, 'label_too_long');
    const keys = keysOf(user);
    if (keys.filter((k) => k.revokedAt == null).length >= planOf(user).maxActiveKeys) fail(409, 'key_limit_reached');
    const now = ctx.now();
    if (keys.filter((k) => now - k.createdAt < HOUR_MS).length >= MINTS_PER_HOUR) fail(429, 'mint_rate_limited');
    const apiKey = `zk_dev_${randomBytes(24).toString('base64url')}`;
    const entry = {
      keyId: `key_${randomBytes(6).toString('hex')}`,
      userId: user.id,
      label,
      prefix: apiKey.slice(0, 11),
      secretSha256: createHash('sha256').update(apiKey).digest('hex'),
      createdAt: now,
      lastUsedAt: null,
      revokedAt: null,
    };
    store.update((s) => {
      s.zentoraKeys.push(entry);
    });
    return { apiKey, key: publicKey(entry) };
  });

  router.post('/api/zentora/keys/:keyId/revoke', async (req, res, { params }) => {
    const user = ctx.requireUser(req);
    await readJson(req);
    const entry = keysOf(user).find((k) => k.keyId === params.keyId);
    if (!entry) fail(404, 'key_not_found');
    store.update(() => {
      entry.revokedAt = entry.revokedAt ?? ctx.now();
    });
    return { ok: true, key: publicKey(entry) };
  });
}
