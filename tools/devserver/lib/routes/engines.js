// The confidential engines: the list, each engine's trust bundle and its liveness challenge.
import { fail, readJson } from '../http.js';

export function register(router, ctx) {
  const known = (id) => {
    if (id !== ctx.keys.engineId) fail(404, 'not_found');
  };

  router.get('/v1/kiv/engines', (req) => {
    ctx.requireUser(req);
    return [
      {
        engine_id: ctx.keys.engineId,
        models: ctx.models.engineModels.map((m) => m.id),
        model_catalog: ctx.models.engineModels,
        healthy: true,
      },
    ];
  });

  router.get('/v1/kiv/engines/:id/trust', (req, res, { params, fault }) => {
    known(params.id);
    return ctx.evidence.trustBundle(fault);
  });

  router.post('/v1/kiv/engines/:id/challenge', async (req, res, { params, fault }) => {
    known(params.id);
    const body = await readJson(req);
    if (body.epoch_id !== undefined && body.epoch_id !== ctx.epochs.current.id) fail(409, 'epoch_mismatch');
    const reply = ctx.evidence.challenge(body.nonce_b64, fault);
    if (!reply) fail(400, 'invalid_request', { message: 'nonce_b64 must be base64url of 32 bytes' });
    return reply;
  });
}
