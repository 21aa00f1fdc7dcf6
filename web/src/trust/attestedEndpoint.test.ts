// The browser probe's structural checks, the day-long cache and the panel's run order.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  attestationPanelState,
  cacheAttestationResult,
  checkZentoraChallengeResponse,
  readCachedAttestation,
  resetAttestationPanel,
  restoreZentoraAttestation,
  runZentoraAttestation,
  DEFAULT_ZENTORA_ENDPOINT,
  ZENTORA_CACHE_PREFIX,
} from './attestedEndpoint';

it('probes the same default endpoint the desktop verifier checks', () => {
  const header = readFileSync(
    path.resolve(
      path.dirname(fileURLToPath(import.meta.url)),
      '../../../libs/zentora-attest/include/zentora_attest/verify.hpp',
    ),
    'utf8',
  );
  const verifier = /kDefaultEdgeEndpoint = "([^"]+)"/.exec(header)?.[1];
  expect(verifier).toBe(DEFAULT_ZENTORA_ENDPOINT);
});

const endpoint = 'https://edge.example';
const nonceB64 = 'bm9uY2U';
const hex = 'a'.repeat(64);

function answer(change: Record<string, unknown> = {}, edge: Record<string, unknown> = {}) {
  return {
    schema_version: 1,
    report_data_version: 1,
    challenge_nonce_b64: nonceB64,
    quote_format: 'sgx_dcap_ecdsa',
    quote_b64: 'cXVvdGU',
    edge: { build_version: '1.0.0', code_hash: hex, tls_cert_spki_sha256: hex, ...edge },
    ...change,
  };
}

describe('challenge answer checks', () => {
  it.each([
    ['not an object', [], 'challenge response is not a JSON object'],
    ['schema 2', answer({ schema_version: 2 }), 'unsupported schema_version: 2'],
    ['report data 3', answer({ report_data_version: 3 }), 'unsupported report_data_version: 3'],
    [
      'another nonce',
      answer({ challenge_nonce_b64: 'x' }),
      'challenge_nonce_b64 does not match request nonce',
    ],
    ['no edge', answer({ edge: 'x' }), 'missing edge object'],
    [
      'blank build',
      answer({}, { build_version: ' ' }),
      'challenge response missing required edge/quote fields',
    ],
    [
      'upper-case code hash',
      answer({}, { code_hash: 'A'.repeat(64) }),
      'code_hash or tls_cert_spki_sha256 is not 64 lowercase hex chars',
    ],
    [
      'bad policy hash',
      answer({}, { policy_hash: 'zz' }),
      'policy_hash is not 64 lowercase hex chars',
    ],
    ['quote not base64', answer({ quote_b64: '!!' }), 'quote_b64 is not valid base64'],
    [
      'sgx_report',
      answer({ quote_format: 'sgx_report' }),
      'quote_format sgx_report is not remotely verifiable',
    ],
    ['tdx', answer({ quote_format: 'tdx' }), 'unsupported quote_format: tdx'],
  ])('%s', (_name, json, error) => {
    const result = checkZentoraChallengeResponse({ endpoint, nonceB64, json });
    expect([result.ok, result.error, result.mode, result.sessionBindMode]).toEqual([
      false,
      error,
      'probe',
      'unavailable',
    ]);
  });

  it('passes a well-formed answer with its quote size and hardware kind', () => {
    const result = checkZentoraChallengeResponse({
      endpoint,
      nonceB64,
      json: answer(
        { quote_format: 'snp_report' },
        { policy_hash: hex, measurement: { kind: 'x' } },
      ),
    });
    expect(result).toMatchObject({
      ok: true,
      error: null,
      hostname: 'edge.example',
      quoteByteLength: 5,
      policyHash: hex,
      hardware: { kind: 'snp_report' },
      measurement: { kind: 'x' },
    });
  });
});

describe('cache and panel', () => {
  beforeEach(() => {
    localStorage.clear();
    resetAttestationPanel();
  });
  afterEach(() => vi.restoreAllMocks());

  const passing = () =>
    checkZentoraChallengeResponse({
      endpoint: DEFAULT_ZENTORA_ENDPOINT,
      nonceB64,
      json: answer(),
    });

  it('keeps one entry per endpoint and drops one older than a day less a minute', () => {
    const now = Date.now();
    cacheAttestationResult({ ...passing(), tlsCertSpkiSha256: 'b'.repeat(64) }, now - 1000);
    cacheAttestationResult(passing(), now);
    expect(
      Object.keys(localStorage).filter((k) => k.startsWith(ZENTORA_CACHE_PREFIX)),
    ).toHaveLength(1);
    expect(readCachedAttestation(DEFAULT_ZENTORA_ENDPOINT, now)?.ok).toBe(true);
    expect(readCachedAttestation(DEFAULT_ZENTORA_ENDPOINT, now + 86_400_000 - 59_000)).toBeNull();
    expect(Object.keys(localStorage)).toHaveLength(0);
  });

  it('restores a passing probe in a browser, never a full verdict', () => {
    cacheAttestationResult({ ...passing(), mode: 'full', peerSpkiSha256: hex });
    restoreZentoraAttestation();
    expect(attestationPanelState().phase).toBe('idle');
    cacheAttestationResult(passing());
    restoreZentoraAttestation();
    expect(attestationPanelState().phase).toBe('pass');
  });

  it('keeps only the outcome of the latest of two quick runs', async () => {
    const replies: ((r: Response) => void)[] = [];
    vi.spyOn(globalThis, 'fetch').mockImplementation(
      () => new Promise<Response>((resolve) => replies.push(resolve)),
    );
    const first = runZentoraAttestation();
    const second = runZentoraAttestation();
    expect(attestationPanelState().phase).toBe('pending');
    replies[1]!(new Response('nope', { status: 502 }));
    await second;
    replies[0]!(new Response('{}', { status: 200 }));
    await first;
    expect(attestationPanelState()).toMatchObject({
      phase: 'fail',
      error: 'challenge HTTP 502: non-JSON body',
      runId: 2,
    });
  });
});
