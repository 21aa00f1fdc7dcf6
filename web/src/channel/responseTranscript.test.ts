import { beforeAll, describe, expect, it } from 'vitest';
import { bytesToBase64Url } from './base64url';
import { setEngineTrustGate } from './engineTrustSeam';
import {
  chainedFrameLines,
  makeEngineKey,
  signedHeaderLine,
  TEST_REQUEST,
  type EngineKeyPair,
} from '@/testing/fakeKivEngine';
import { parseKivStreamLine, parseTranscriptHeaderLine, type CipherFrame } from './kivStreamLines';
import {
  ResponseTranscriptVerifier,
  TranscriptError,
  transcriptKeyForEngine,
} from './responseTranscript';

let key: EngineKeyPair;
let other: EngineKeyPair;
beforeAll(async () => {
  key = await makeEngineKey();
  other = await makeEngineKey();
});

const expectations = { request_nonce: 'nonce-1', engine_id: 'engine-1', epoch_id: 'epoch-1' };
const bytes = (text: string) => new TextEncoder().encode(text);

async function begin(
  fields: Partial<typeof expectations & { kiv_transcript: string }> = {},
  signer = key,
) {
  const header = await signedHeaderLine(signer, { ...expectations, ...fields });
  const verifier = await ResponseTranscriptVerifier.begin(
    parseTranscriptHeaderLine(header.line)!,
    key.publicKey,
    expectations,
  );
  return { verifier, chain: header.chain };
}

async function framesOf(
  chain: Uint8Array<ArrayBuffer>,
  specs: [number, string, boolean][],
): Promise<CipherFrame[]> {
  const lines = await chainedFrameLines(
    chain,
    specs.map(([seq, text, final]) => ({ seq, bytes: bytes(text), final })),
  );
  return lines.map((line) => parseKivStreamLine(line) as CipherFrame);
}

async function acceptAll(verifier: ResponseTranscriptVerifier, frames: CipherFrame[]) {
  for (const frame of frames) await verifier.accept({ ...frame, chain: frame.chain! });
}

describe('transcript header', () => {
  it.each([
    [
      'another version',
      { kiv_transcript: '2.0' },
      key,
      'unsupported_version',
      'unsupported transcript version: 2.0',
    ],
    [
      'another signer',
      {},
      'other',
      'invalid_header_signature',
      'invalid transcript header signature',
    ],
    [
      'another request',
      { request_nonce: 'n2' },
      key,
      'request_mismatch',
      'transcript answers n2, expected nonce-1',
    ],
    [
      'another engine',
      { engine_id: 'e2' },
      key,
      'engine_mismatch',
      'transcript from e2, expected engine-1',
    ],
    [
      'another epoch',
      { epoch_id: 'p2' },
      key,
      'epoch_mismatch',
      'transcript epoch p2, expected epoch-1',
    ],
  ])('%s fails', async (_name, fields, signer, code, message) => {
    const error = await begin(fields, signer === 'other' ? other : (signer as EngineKeyPair)).catch(
      (e: unknown) => e,
    );
    expect(error).toBeInstanceOf(TranscriptError);
    expect(error).toMatchObject({ name: 'TranscriptError', code, message });
  });

  it('refuses a key that is not 32 bytes', async () => {
    const header = await signedHeaderLine(key, expectations);
    await expect(
      ResponseTranscriptVerifier.begin(
        parseTranscriptHeaderLine(header.line)!,
        key.publicKey.slice(0, 31),
      ),
    ).rejects.toMatchObject({ code: 'invalid_header_signature' });
  });
});

describe('frame chain', () => {
  it('accepts 0, 1, 2 with 2 final and then refuses frame 3', async () => {
    const { verifier, chain } = await begin();
    const frames = await framesOf(chain, [
      [0, 'a', false],
      [1, 'b', false],
      [2, 'c', true],
      [3, 'd', false],
    ]);
    await acceptAll(verifier, frames.slice(0, 3));
    expect(verifier.isComplete()).toBe(true);
    verifier.finish();
    await expect(
      verifier.accept({ ...frames[3]!, chain: frames[3]!.chain! }),
    ).rejects.toMatchObject({
      code: 'after_final',
      message: 'frame 3 after final',
    });
  });

  it.each([
    [
      'a skipped seq',
      (f: CipherFrame[]) => [f[0]!, f[2]!],
      'out_of_order',
      'expected seq 1, got 2',
    ],
    [
      'a changed ciphertext byte',
      (f: CipherFrame[]) => [f[0]!, { ...f[1]!, ciphertext: bytesToBase64Url(bytes('B')) }],
      'chain_mismatch',
      'frame 1 chain mismatch',
    ],
    [
      'a changed final flag',
      (f: CipherFrame[]) => [f[0]!, { ...f[1]!, final: true }],
      'chain_mismatch',
      'frame 1 chain mismatch',
    ],
    [
      'a shortened chain',
      (f: CipherFrame[]) => [{ ...f[0]!, chain: f[0]!.chain!.slice(0, 40) }],
      'chain_mismatch',
      'frame 0 chain mismatch',
    ],
    [
      'a changed seq',
      (f: CipherFrame[]) => [{ ...f[0]!, seq: 1 }],
      'out_of_order',
      'expected seq 0, got 1',
    ],
  ])('%s fails', async (_name, pick, code, message) => {
    const { verifier, chain } = await begin();
    const frames = await framesOf(chain, [
      [0, 'a', false],
      [1, 'b', false],
      [2, 'c', true],
    ]);
    await expect(acceptAll(verifier, pick(frames))).rejects.toMatchObject({ code, message });
  });

  it('an unfinished transcript is truncated', async () => {
    const { verifier, chain } = await begin();
    await acceptAll(
      verifier,
      await framesOf(chain, [
        [0, 'a', false],
        [1, 'b', false],
      ]),
    );
    expect(() => verifier.finish()).toThrow(
      'transcript ended after 2 frames without a final frame',
    );
  });
});

describe('transcript key', () => {
  const bundle = {
    engine_id: 'engine-1',
    epoch_id: 'epoch-1',
    hybrid: { kex: 'k', mlkem_encapsulation_key: 'm', x25519_public: 'x' },
    identity: { ed25519_public: ` ${bytesToBase64Url(new Uint8Array(32).fill(1))} ` },
  };

  it('takes the identity key and the request and bundle expectations', () => {
    const found = transcriptKeyForEngine({
      trust: { engineId: 'engine-1', epochId: 'epoch-1', trustBundle: bundle },
      requestEnvelope: TEST_REQUEST,
    });
    expect(found?.publicKey).toEqual(new Uint8Array(32).fill(1));
    expect(found?.expectations).toEqual(expectations);
  });

  it('prefers the epoch usage-signing key', () => {
    setEngineTrustGate({
      epochUsageSigningKey: () => bytesToBase64Url(new Uint8Array(32).fill(2)),
    } as never);
    try {
      expect(
        transcriptKeyForEngine({ trust: bundle, requestEnvelope: TEST_REQUEST })?.publicKey,
      ).toEqual(new Uint8Array(32).fill(2));
    } finally {
      setEngineTrustGate(null);
    }
  });

  it.each([
    ['no trust', null],
    [
      'a short key',
      { ...bundle, identity: { ed25519_public: bytesToBase64Url(new Uint8Array(31)) } },
    ],
  ])('gives nothing for %s', (_name, trust) => {
    expect(transcriptKeyForEngine({ trust, requestEnvelope: TEST_REQUEST })).toBeNull();
  });
});
