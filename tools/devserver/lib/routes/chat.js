// POST /v1/kiv/chat/completions: the confidential chat. The gateway part checks the
// session, the envelope's key id and signature and the epoch; the engine part opens the
// sealed request with the oracle, asks a local model server (or the scripted replies)
// and streams the sealed, signed, hash-chained reply. The engine keeps the last user message
// of each request it opened (`ctx.engineLog`, GET /__devserver/engine-log) so a test can see
// what reached it in full.
import { ERROR_FAULTS, faultFromMessage } from '../faults.js';
import { fail, readBody } from '../http.js';
import { parse as parseJson } from '../../../kiv-oracle/lib/json.js';
import { openRequest } from '../../../kiv-oracle/lib/protocol.js';
import { writeReply } from '../engine/reply-stream.js';
import { scriptedDeltas, contentText } from '../engine/scripted-replies.js';

async function* fromIterable(items) {
  for await (const item of items) yield item;
}

function envelopeField(env, ...path) {
  let v = env;
  for (const key of path) v = v instanceof Map ? v.get(key) : undefined;
  return v;
}

const ENGINE_LOG_LIMIT = 50;

export function register(router, ctx) {
  ctx.engineLog ??= [];
  router.get('/__devserver/engine-log', () => ({ entries: ctx.engineLog }));
  router.post('/v1/kiv/chat/completions', async (req, res, { fault }) => {
    ctx.requireUser(req);
    let requestFault = fault;
    if (requestFault?.name === 'epoch_rotation') ctx.epochs.rotate({ overlap: 0 });

    const envelopeText = await readBody(req);
    let env;
    try {
      env = parseJson(envelopeText);
    } catch {
      fail(400, 'invalid_envelope');
    }
    if (!(env instanceof Map)) fail(400, 'invalid_envelope');

    const kid = envelopeField(env, 'kid');
    if (ctx.envelope.kid && kid !== ctx.envelope.kid) fail(401, 'unknown_kid');

    const epochId = envelopeField(env, 'e2e', 'ephemeral_epoch');
    const { epoch, error } = ctx.epochs.lookup(typeof epochId === 'string' ? epochId : '');
    if (error) fail(409, error);
    if (envelopeField(env, 'engine_id') !== ctx.keys.engineId) fail(409, 'epoch_mismatch');

    let opened;
    try {
      opened = openRequest(epoch.engine, envelopeText, { clientPublicKey: ctx.envelope.clientPublicKey ?? undefined });
    } catch (err) {
      ctx.log(`chat: request not opened: ${err.message}`);
      fail(400, 'decrypt_failed');
    }
    if (!opened.payload_hash_ok) fail(400, 'payload_hash_mismatch');
    if (ctx.envelope.clientPublicKey && opened.signature_valid !== true) fail(401, 'invalid_signature');

    const payload = JSON.parse(opened.plaintext);
    const messages = Array.isArray(payload.messages) ? payload.messages : [];
    const lastUser = [...messages].reverse().find((m) => m?.role === 'user');
    requestFault = faultFromMessage(contentText(lastUser?.content)) ?? requestFault;
    if (requestFault && ERROR_FAULTS[requestFault.name]) {
      const [status, body] = ERROR_FAULTS[requestFault.name];
      fail(status, body.error, body);
    }

    const meta = {};
    const metaMap = envelopeField(env, 'meta');
    if (metaMap instanceof Map) for (const [k, v] of metaMap) if (typeof v === 'string') meta[k] = v;
    const parts = Array.isArray(lastUser?.content) ? lastUser.content : [];
    ctx.engineLog.push({
      at: ctx.now(),
      model: payload.model,
      conversationId: meta.conversation_id ?? null,
      lastUserText: contentText(lastUser?.content),
      // The tool result the request ends with (what a tool call brought back), or null.
      lastToolText: messages.at(-1)?.role === 'tool' ? contentText(messages.at(-1).content) : null,
      pictures: parts.filter((part) => part?.type === 'image_url').length,
    });
    if (ctx.engineLog.length > ENGINE_LOG_LIMIT) ctx.engineLog.shift();

    let deltas;
    if (requestFault?.name === 'empty') deltas = fromIterable([{ finish_reason: 'stop' }]);
    else deltas = (await ctx.localModels.deltasFor(payload, meta)) ?? fromIterable(scriptedDeltas(payload, meta));

    await writeReply({
      res,
      request: { envelopeText, nonce: envelopeField(env, 'nonce'), engineId: ctx.keys.engineId, epochId: epoch.id },
      signingSeed: ctx.keys.identitySeed,
      deltas,
      fault: requestFault,
      frameDelayMs: ctx.frameDelayMs,
    });
  });
}
