// "/__devserver/": the test-side controls of this development server (loopback only, like
// the whole server): arm a fault for the next requests of a path, list or disarm what is
// armed, read a verification code the server would have mailed, rotate the engine's epoch.
import { fail, readJson } from '../http.js';

export function register(router, ctx) {
  router.get('/__devserver/health', () => ({ ok: true, engineId: ctx.keys.engineId, epochId: ctx.epochs.current.id }));

  router.post('/__devserver/faults', async (req) => {
    const body = await readJson(req);
    try {
      ctx.faults.arm(body);
    } catch (err) {
      fail(400, 'invalid_request', { message: err.message });
    }
    return { ok: true };
  });
  router.get('/__devserver/faults', () => ({ armed: ctx.faults.list() }));
  router.delete('/__devserver/faults', () => {
    ctx.faults.clear();
    return { ok: true };
  });

  router.get('/__devserver/verification-code/:username', (req, res, { params }) => {
    const code = ctx.outbox.get(params.username);
    if (!code) fail(404, 'not_found');
    return { code };
  });

  router.post('/__devserver/epochs/rotate', async (req) => {
    const body = await readJson(req);
    const epoch = ctx.epochs.rotate({ overlap: Number(body.overlapMs) || 0 });
    return { epochId: epoch.id };
  });
}
