import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '@/testing/fakeShell';
import { completeConfidentialChat, streamConfidentialChatViaNativeHttp } from './confidentialChat';
import {
  engineTrustGate,
  setEngineTrustGate,
  type EngineTrustGate,
  type VerifiedEngineTrust,
} from './engineTrustSeam';
import {
  delta,
  makeEngineKey,
  plainCryptoPort,
  signedReplyLines,
  TEST_REQUEST,
  type EngineKeyPair,
} from '@/testing/fakeKivEngine';
import { bytesToBase64Url } from './base64url';
import type { ConfidentialChatOptions } from './kivChatRequest';
import { drainingRetryDelays } from './kivGatewayErrors';

let key: EngineKeyPair;
beforeAll(async () => {
  key = await makeEngineKey();
});
afterEach(() => setEngineTrustGate(null));

interface Reply {
  status: number;
  contentType?: string | null;
  body: string;
}

/**
 * A host whose streamed POST answers each attempt with the next reply; `whilePosting` runs when a
 * request has been sent and before its reply comes back.
 */
function hostAnswering(
  replies: Reply[],
  whilePosting: () => void = () => undefined,
): FakeShell & { bodies: string[] } {
  const bodies: string[] = [];
  const shell = installFakeShell({
    kiv_client_http_post_stream: (args) => {
      const reply = replies.shift();
      if (!reply) throw 'no more replies';
      bodies.push((args.req as { body: string }).body);
      whilePosting();
      const send = shell.channels.get((args.onEvent as { id: number }).id)!;
      send({
        type: 'started',
        data: { status: reply.status, contentType: reply.contentType ?? null },
      });
      for (let i = 0; i < reply.body.length; i += 50)
        send({ type: 'chunk', data: reply.body.slice(i, i + 50) });
      send({ type: 'done' });
      return null;
    },
  });
  return Object.assign(shell, { bodies });
}

/** A gate holding the engine's verified trust (signed by `signingKey`) until `drop` is called. */
function trustWithKey(
  invalidated: string[],
  signingKey: Uint8Array<ArrayBuffer> = key.publicKey,
): EngineTrustGate & { drop(): void } {
  const bundle = {
    engine_id: 'engine-1',
    epoch_id: 'epoch-1',
    hybrid: { kex: 'k', mlkem_encapsulation_key: 'm', x25519_public: 'x' },
    identity: { ed25519_public: bytesToBase64Url(signingKey) },
  };
  let stored: VerifiedEngineTrust | null = {
    engineId: 'engine-1',
    epochId: 'epoch-1',
    trustBundle: bundle,
  } as unknown as VerifiedEngineTrust;
  return {
    drop: () => {
      stored = null;
    },
    loadVerifiedEngineTrust: () => stored,
    invalidateCachedEngineTrustBundle: (base, id) => invalidated.push(`${base}|${id}`),
    epochUsageSigningKey: () => undefined,
  } as Partial<EngineTrustGate> as EngineTrustGate & { drop(): void };
}

function chatOptions(extra: Partial<ConfidentialChatOptions> = {}) {
  const crypto = plainCryptoPort();
  let sessions = 0;
  const phases: string[] = [];
  const sealed: { forceTrustRefresh: boolean }[] = [];
  // Seals like the ports do: to the bundle of the engine's trust as the gate finds it now.
  crypto.encryptRequest = (input) => {
    sealed.push({ forceTrustRefresh: input.forceTrustRefresh });
    const trust = engineTrustGate().loadVerifiedEngineTrust(input.engineId);
    if (!trust) return Promise.reject(new Error('engine trust not verified'));
    sessions += 1;
    return Promise.resolve({
      envelope: { ...TEST_REQUEST, meta: input.meta },
      requestEnvelope: TEST_REQUEST,
      clientSession: sessions,
      sealedTo: trust.trustBundle,
    });
  };
  const sleeps: number[] = [];
  const deltas: string[] = [];
  const options = {
    apiBase: 'http://127.0.0.1:9/v1/',
    engineId: 'engine-1',
    tlsClientCertSha256: '',
    kid: 'iwll-dqwnlixzo',
    model: 'm@quorvel',
    messages: [{ role: 'user', content: 'hello there, what is new' }],
    conversationId: 'chat-1',
    crypto,
    onPhase: (p: string) => phases.push(p),
    onDelta: (d: string) => deltas.push(d),
    clock: { sleep: (ms: number) => (sleeps.push(ms), Promise.resolve()) },
    ...extra,
  };
  return { options, crypto, phases, sealed, sleeps, deltas };
}

const refusal = (status: number, error: string): Reply => ({
  status,
  body: JSON.stringify({ error }),
});

describe('the desktop request loop', () => {
  it('posts the sealed envelope and reads a verified stream, freeing the session', async () => {
    setEngineTrustGate(trustWithKey([]));
    const lines = await signedReplyLines({ key, pieces: [delta('Hi '), delta('there')] });
    const host = hostAnswering([
      { status: 200, contentType: 'application/kiv+json-stream', body: lines.join('\n') },
    ]);
    const run = chatOptions();
    await expect(streamConfidentialChatViaNativeHttp(run.options)).resolves.toEqual({
      text: 'Hi there',
      toolCalls: [],
      transcriptVerified: true,
    });
    const call = host.calls.find((c) => c.cmd === 'kiv_client_http_post_stream')!;
    expect((call.args.req as { url: string }).url).toBe(
      'http://127.0.0.1:9/v1/kiv/chat/completions',
    );
    expect(JSON.parse(host.bodies[0]!).meta).toEqual({
      conversation_id: 'chat-1',
      model: 'm@quorvel',
    });
    expect(run.phases).toEqual(['encrypting', 'sending']);
    expect(run.crypto.freed).toEqual([1]);
  });

  it('checks the reply against the trust it was sealed to, even when the store dropped it meanwhile', async () => {
    // Another trust check (a second readiness run, a manifest's age prune) may drop or replace the
    // engine's stored entry while the request is in flight; the reply's signed transcript is still
    // checked against the key the request was sealed to.
    const gate = trustWithKey([]);
    setEngineTrustGate(gate);
    const lines = await signedReplyLines({ key, pieces: [delta('still '), delta('checked')] });
    hostAnswering(
      [{ status: 200, contentType: 'application/kiv+json-stream', body: lines.join('\n') }],
      () => gate.drop(),
    );
    const run = chatOptions();
    await expect(streamConfidentialChatViaNativeHttp(run.options)).resolves.toEqual({
      text: 'still checked',
      toolCalls: [],
      transcriptVerified: true,
    });
    expect(gate.loadVerifiedEngineTrust('engine-1')).toBeNull();
  });

  it.each([
    ['another key', 32, 'invalid transcript header signature'],
    ['no usable key', 0, 'KIV transcript required but no verification key was configured'],
  ])(
    'refuses a reply that the sealed-to trust cannot check (%s)',
    async (_name, keyLength, message) => {
      const other = (await makeEngineKey()).publicKey.slice(0, keyLength);
      setEngineTrustGate(trustWithKey([], other));
      const lines = await signedReplyLines({ key, pieces: [delta('unchecked')] });
      hostAnswering([
        { status: 200, contentType: 'application/kiv+json-stream', body: lines.join('\n') },
      ]);
      const run = chatOptions();
      await expect(streamConfidentialChatViaNativeHttp(run.options)).rejects.toMatchObject({
        name: 'ReplyVerificationError',
        detail: `TranscriptError: ${message}`,
      });
      expect(run.deltas.join('')).toBe('');
      expect(run.crypto.freed).toEqual([1]);
    },
  );

  it('retries an epoch failure once with a fresh trust check', async () => {
    const invalidated: string[] = [];
    setEngineTrustGate(trustWithKey(invalidated));
    const lines = await signedReplyLines({ key, pieces: [delta('ok')] });
    hostAnswering([
      refusal(409, 'epoch_expired'),
      { status: 200, contentType: 'application/kiv+json-stream', body: lines.join('\n') },
    ]);
    const run = chatOptions();
    await expect(streamConfidentialChatViaNativeHttp(run.options)).resolves.toMatchObject({
      text: 'ok',
    });
    expect(run.sealed).toEqual([{ forceTrustRefresh: false }, { forceTrustRefresh: true }]);
    expect(run.phases).toEqual(['encrypting', 'sending', 'reverifying_epoch', 'sending']);
    expect(invalidated).toEqual(['http://127.0.0.1:9|engine-1']);
    expect(run.crypto.freed).toEqual([1, 2]);
  });

  it('ends with the epoch message after a second epoch failure', async () => {
    setEngineTrustGate(trustWithKey([]));
    hostAnswering([refusal(409, 'epoch_expired'), refusal(409, 'epoch_expired')]);
    const run = chatOptions();
    await expect(streamConfidentialChatViaNativeHttp(run.options)).rejects.toThrow(
      'KIV chat failed: epoch_expired — engine keys rotated or gateway lost epoch state. Retrying with a fresh trust bundle.',
    );
    expect(run.crypto.freed).toEqual([1, 2]);
  });

  it('retries a draining gateway 136 times on the schedule, then fails', async () => {
    setEngineTrustGate(trustWithKey([]));
    const draining = refusal(502, 'session_draining');
    hostAnswering(Array.from({ length: 137 }, () => draining));
    const run = chatOptions();
    await expect(streamConfidentialChatViaNativeHttp(run.options)).rejects.toThrow(
      `KIV chat failed: HTTP 502 ${draining.body}`,
    );
    expect(run.sleeps).toEqual(drainingRetryDelays);
    expect(run.sleeps.reduce((a, b) => a + b, 0)).toBe(1_260_000);
    expect(run.crypto.freed).toHaveLength(137);
  });

  it('a draining reply after an epoch retry is still retried', async () => {
    setEngineTrustGate(trustWithKey([]));
    const lines = await signedReplyLines({ key, pieces: [delta('ok')] });
    hostAnswering([
      refusal(400, 'decrypt_failed'),
      refusal(502, 'session_draining'),
      { status: 200, contentType: 'application/kiv+json-stream', body: lines.join('\n') },
    ]);
    const run = chatOptions();
    await expect(streamConfidentialChatViaNativeHttp(run.options)).resolves.toMatchObject({
      text: 'ok',
    });
    expect(run.sleeps).toEqual([500]);
  });

  it.each([['a blank body', '  \n', 'KIV chat failed: empty response from gateway']])(
    'a 2xx reply with %s fails',
    async (_name, body, message) => {
      setEngineTrustGate(trustWithKey([]));
      hostAnswering([{ status: 200, contentType: 'application/json', body }]);
      const run = chatOptions();
      await expect(streamConfidentialChatViaNativeHttp(run.options)).rejects.toThrow(message);
      expect(run.crypto.freed).toEqual([1]);
    },
  );

  it('reads a single JSON reply through onDelta, as a reply with no transcript', async () => {
    setEngineTrustGate(trustWithKey([]));
    const chunks = [delta('one '), delta('two')].map((d) => Buffer.from(d).toString('base64url'));
    hostAnswering([
      {
        status: 200,
        contentType: 'application/json',
        body: JSON.stringify({ server_share: 's', chunks }),
      },
    ]);
    const run = chatOptions();
    await expect(streamConfidentialChatViaNativeHttp(run.options)).resolves.toEqual({
      text: '',
      toolCalls: [],
      transcriptVerified: false,
    });
    expect(run.deltas).toEqual(['one ', 'one two']);
  });

  it('a single JSON reply whose chunk does not open takes back what it showed', async () => {
    setEngineTrustGate(trustWithKey([]));
    const chunks = [Buffer.from(delta('one ')).toString('base64url'), '%%%'];
    hostAnswering([
      {
        status: 200,
        contentType: 'application/json',
        body: JSON.stringify({ server_share: 's', chunks }),
      },
    ]);
    const run = chatOptions();
    await expect(streamConfidentialChatViaNativeHttp(run.options)).rejects.toMatchObject({
      name: 'ReplyVerificationError',
      code: 'decrypt_failed',
      openedText: 'one ',
    });
    expect(run.deltas).toEqual(['one ', '']);
  });

  it('a stop before sending frees the session and ends with an abort', async () => {
    setEngineTrustGate(trustWithKey([]));
    const host = hostAnswering([]);
    const controller = new AbortController();
    controller.abort();
    const run = chatOptions({ signal: controller.signal });
    await expect(streamConfidentialChatViaNativeHttp(run.options)).rejects.toMatchObject({
      name: 'AbortError',
    });
    expect(run.crypto.freed).toEqual([1]);
    expect(host.calls.some((c) => c.cmd === 'kiv_client_http_post_stream')).toBe(false);
  });

  it('the whole-answer form asks for 512 tokens and trims the answer', async () => {
    setEngineTrustGate(trustWithKey([]));
    const lines = await signedReplyLines({ key, pieces: [delta('  A title \n')] });
    hostAnswering([
      { status: 200, contentType: 'application/kiv+json-stream', body: lines.join('\n') },
    ]);
    const run = chatOptions();
    let payload: unknown;
    const seal = run.crypto.encryptRequest;
    run.crypto.encryptRequest = (input) => ((payload = input.payload), seal(input));
    await expect(completeConfidentialChat(run.options)).resolves.toBe('A title');
    expect(payload).toMatchObject({ max_tokens: 512 });
  });
});
