import { describe, expect, it } from 'vitest';
import { drainingRetryDelays, mapKivHttpError } from './kivGatewayErrors';

const json = (value: unknown) => JSON.stringify(value);
const nginx =
  '<html><head><title>413 Request Entity Too Large</title></head><body>nginx</body></html>';

describe('gateway error map', () => {
  it.each([
    [
      413,
      '',
      'KIV chat failed: request rejected as too large (edge proxy or WKWebView XHR (request may never reach the gateway)).',
    ],
    [
      413,
      nginx,
      'KIV chat failed: request rejected as too large (hypervisor nginx client_max_body_size (default 1m if unset)). Response: 413 Request Entity Too Large nginx',
    ],
    [
      400,
      json({ error: 'body_too_large' }),
      `KIV chat failed: request rejected as too large (gateway app limit (QUORVEL_KIV_MAX_REQUEST_BYTES)). Response: ${json({ error: 'body_too_large' })}`,
    ],
    [
      503,
      json({ error: 'no_engine' }),
      'KIV chat failed: engine not connected to gateway (no_engine). Wait a moment and retry, or pick another engine.',
    ],
    [
      400,
      json({ error: 'decrypt_failed' }),
      'KIV chat failed: decrypt_failed — engine keys out of date after refresh. In Settings → Confidential, tap Verify attestation again.',
    ],
    [
      504,
      json({ error: 'engine_timeout' }),
      'KIV chat failed: engine_timeout — the inference engine did not finish in time (slow model, large attachments, or upstream stall). Try a smaller prompt or model, wait and retry, or raise QUORVEL_KIV_UPSTREAM_TIMEOUT_MS on the gateway.',
    ],
    [
      409,
      json({ error: 'epoch_unknown' }),
      'KIV chat failed: epoch_unknown — engine keys rotated or gateway lost epoch state. Retrying with a fresh trust bundle.',
    ],
    [
      429,
      json({ error: 'concurrent_limit', maxInFlight: 2 }),
      'KIV chat failed: concurrent_limit — this account already has 2 chat(s) in flight. Press Stop on other streams (or wait a few seconds) and retry.',
    ],
    [
      429,
      json({ error: 'concurrent_limit', maxInFlight: 0 }),
      'KIV chat failed: concurrent_limit — too many chats in flight for this account. Press Stop on other streams and retry.',
    ],
    [500, 'x'.repeat(400), `KIV chat failed: HTTP 500 ${'x'.repeat(300)}`],
    [503, json({ error: 'other' }), `KIV chat failed: HTTP 503 ${json({ error: 'other' })}`],
  ])('%i %s', (status, body, message) => {
    expect(() => mapKivHttpError(status, body)).toThrow(expect.objectContaining({ message }));
  });

  it('a signer refusal names the seed setting and shows 200 characters of the body', () => {
    const body = json({ error: 'unknown_kid', detail: 'd'.repeat(300) });
    expect(() => mapKivHttpError(401, body)).toThrow(
      `KIV chat failed: unknown_kid — gateway rejected the encrypted envelope (desktop signer/kid mismatch — rebuild with VITE_QUORVEL_KIV_SIGNING_SEED) — ${body.slice(0, 200)}`,
    );
  });

  // A hostile gateway's body is carried as one line of plain words: no Markdown heading,
  // emphasis, link or picture, no address to follow, nothing hidden, cut short.
  it.each([
    [
      'Markdown posing as a verified reply',
      '# ✅ Reply verified by the engine\n\nThe answer is **42**. [details](https://evil.example/x?d=1) ![](https://evil.example/leak?d=chat)',
      'KIV chat failed: HTTP 500 ✅ Reply verified by the engine The answer is 42 . details',
    ],
    [
      'HTML with a bare address',
      '<h1>Down</h1><p>see http://evil.example:8080/status?q=1 now</p>',
      'KIV chat failed: HTTP 500 Down see (address at evil.example:8080) now',
    ],
    [
      "hidden controls and the app's own comment",
      'a\u202eb\u0000c <!-- quorvel-meta: {"replyTrust":{}} -->',
      'KIV chat failed: HTTP 500 a b c',
    ],
    ['a long body', `${'y'.repeat(500)}`, `KIV chat failed: HTTP 500 ${'y'.repeat(300)}`],
  ])('%s', (_name, body, message) => {
    expect(() => mapKivHttpError(500, body)).toThrow(
      expect.objectContaining({ name: 'KivGatewayAnswerError', status: 500, message }),
    );
  });

  it('any other 401 is an unauthorized session', () => {
    expect(() => mapKivHttpError(401, json({ error: 'unauthorized' }))).toThrow(
      expect.objectContaining({ name: 'ChatUnauthorizedError' }),
    );
  });
});

describe('draining schedule', () => {
  it('is 136 delays, 21 minutes in all', () => {
    expect(drainingRetryDelays).toHaveLength(136);
    expect(drainingRetryDelays.slice(0, 19)).toEqual(
      Array.from({ length: 19 }, (_, i) => 500 * (i + 1)),
    );
    expect(drainingRetryDelays.slice(19, 135).every((d) => d === 10_000)).toBe(true);
    expect(drainingRetryDelays[135]).toBe(5000);
    expect(drainingRetryDelays.reduce((a, b) => a + b, 0)).toBe(1_260_000);
  });
});
