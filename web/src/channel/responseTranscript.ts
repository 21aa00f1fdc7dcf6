// The signed reply transcript: a header signed by the engine's epoch key, then a SHA-256
// chain over every cipher frame. A frame is accepted (and may be decrypted) only when its
// chain value holds; nothing is accepted after the final frame.
import { base64UrlToBytes } from './base64url';
import { canonicalJsonBytes } from './canonicalJson';
import {
  engineTrustGate,
  type EngineTrustBundle,
  type VerifiedEngineTrust,
} from './engineTrustSeam';
import type { Envelope } from './kivEnvelope';
import type { TranscriptHeader } from './kivStreamLines';

export type TranscriptErrorCode =
  | 'unsupported_version'
  | 'invalid_header_signature'
  | 'request_mismatch'
  | 'engine_mismatch'
  | 'epoch_mismatch'
  | 'after_final'
  | 'out_of_order'
  | 'chain_mismatch'
  | 'truncated'
  | 'transcript_key_missing'
  | 'transcript_header_missing'
  | 'transcript_chain_missing'
  // Rules of the stream around the signed parts: a field that is not base64, a share line
  // that is empty or comes twice, an unsigned line that tries to end or steer a reply whose
  // frames have begun, a line past the size bound.
  | 'malformed_field'
  | 'unexpected_server_share'
  | 'unsigned_steering'
  | 'line_too_large';

export class TranscriptError extends Error {
  constructor(
    readonly code: TranscriptErrorCode,
    message: string,
  ) {
    super(message);
    this.name = 'TranscriptError';
  }
}

export interface TranscriptExpectations {
  request_nonce?: string;
  engine_id?: string;
  epoch_id?: string;
}

export interface TranscriptKey {
  publicKey: Uint8Array<ArrayBuffer>;
  expectations: TranscriptExpectations;
}

const encoder = new TextEncoder();
const HEADER_LABEL = encoder.encode('KIV-RESPONSE-TRANSCRIPT-HEADER-v1');
const FRAME_LABEL = encoder.encode('KIV-RESPONSE-TRANSCRIPT-FRAME-v1');

/** Decodes a base64url field of the transcript; a text that is not base64 is a transcript error. */
function decodeField(text: string, what: string): Uint8Array<ArrayBuffer> {
  try {
    return base64UrlToBytes(text);
  } catch {
    throw new TranscriptError('malformed_field', `${what} is not base64`);
  }
}

function concat(parts: Uint8Array<ArrayBuffer>[]): Uint8Array<ArrayBuffer> {
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

async function sha256(bytes: Uint8Array<ArrayBuffer>): Promise<Uint8Array<ArrayBuffer>> {
  return new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
}

/** The bytes the header signature covers. */
export function headerSignedBytes(header: TranscriptHeader): Uint8Array<ArrayBuffer> {
  const signed = canonicalJsonBytes({
    kiv_transcript: header.kiv_transcript,
    request_nonce: header.request_nonce,
    engine_id: header.engine_id,
    epoch_id: header.epoch_id,
    content_alg: header.content_alg,
  });
  return concat([HEADER_LABEL, new Uint8Array([0]), signed]);
}

/** The chain value of one frame after `previous`. */
export function frameChainValue(
  previous: Uint8Array<ArrayBuffer>,
  seq: number,
  final: boolean,
  ciphertext: Uint8Array<ArrayBuffer>,
): Promise<Uint8Array<ArrayBuffer>> {
  const seqBytes = new Uint8Array(8);
  new DataView(seqBytes.buffer).setBigUint64(0, BigInt(seq));
  return sha256(
    concat([
      FRAME_LABEL,
      new Uint8Array([0]),
      previous,
      seqBytes,
      new Uint8Array([final ? 1 : 0]),
      ciphertext,
    ]),
  );
}

async function verifySignature(
  publicKey: Uint8Array<ArrayBuffer>,
  signature: Uint8Array<ArrayBuffer>,
  data: Uint8Array<ArrayBuffer>,
): Promise<boolean> {
  if (publicKey.length !== 32 || signature.length !== 64) return false;
  try {
    const key = await crypto.subtle.importKey('raw', publicKey, { name: 'Ed25519' }, false, [
      'verify',
    ]);
    return await crypto.subtle.verify({ name: 'Ed25519' }, key, signature, data);
  } catch {
    return false;
  }
}

function sameBytes(a: Uint8Array<ArrayBuffer>, b: Uint8Array<ArrayBuffer>): boolean {
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i += 1) diff |= a[i]! ^ b[i]!;
  return diff === 0;
}

export class ResponseTranscriptVerifier {
  private nextSeq = 0;
  private complete = false;

  private constructor(
    readonly header: TranscriptHeader,
    private chain: Uint8Array<ArrayBuffer>,
  ) {}

  static async begin(
    header: TranscriptHeader,
    publicKey: Uint8Array<ArrayBuffer>,
    expectations: TranscriptExpectations = {},
  ): Promise<ResponseTranscriptVerifier> {
    if (header.kiv_transcript !== '1.0') {
      throw new TranscriptError(
        'unsupported_version',
        `unsupported transcript version: ${header.kiv_transcript}`,
      );
    }
    const signed = headerSignedBytes(header);
    const signature = decodeField(header.sig, 'transcript header sig');
    if (!(await verifySignature(publicKey, signature, signed))) {
      throw new TranscriptError('invalid_header_signature', 'invalid transcript header signature');
    }
    const { request_nonce, engine_id, epoch_id } = expectations;
    if (request_nonce && header.request_nonce !== request_nonce) {
      throw new TranscriptError(
        'request_mismatch',
        `transcript answers ${header.request_nonce}, expected ${request_nonce}`,
      );
    }
    if (engine_id && header.engine_id !== engine_id) {
      throw new TranscriptError(
        'engine_mismatch',
        `transcript from ${header.engine_id}, expected ${engine_id}`,
      );
    }
    if (epoch_id && header.epoch_id !== epoch_id) {
      throw new TranscriptError(
        'epoch_mismatch',
        `transcript epoch ${header.epoch_id}, expected ${epoch_id}`,
      );
    }
    return new ResponseTranscriptVerifier(header, await sha256(signed));
  }

  /** Checks the frame against the chain; gives its ciphertext bytes. */
  async accept(frame: {
    seq: number;
    ciphertext: string;
    final: boolean;
    chain: string;
  }): Promise<Uint8Array<ArrayBuffer>> {
    if (this.complete) throw new TranscriptError('after_final', `frame ${frame.seq} after final`);
    if (frame.seq !== this.nextSeq) {
      throw new TranscriptError('out_of_order', `expected seq ${this.nextSeq}, got ${frame.seq}`);
    }
    const ciphertext = decodeField(frame.ciphertext, `frame ${frame.seq} ciphertext`);
    const claimed = decodeField(frame.chain, `frame ${frame.seq} chain`);
    const computed = await frameChainValue(this.chain, frame.seq, frame.final, ciphertext);
    if (!sameBytes(claimed, computed)) {
      throw new TranscriptError('chain_mismatch', `frame ${frame.seq} chain mismatch`);
    }
    this.chain = computed;
    this.nextSeq += 1;
    if (frame.final) this.complete = true;
    return ciphertext;
  }

  /** Fails unless the final frame was accepted. */
  finish(): void {
    if (!this.complete) {
      throw new TranscriptError(
        'truncated',
        `transcript ended after ${this.nextSeq} frames without a final frame`,
      );
    }
  }

  isComplete(): boolean {
    return this.complete;
  }

  get acceptedFrames(): number {
    return this.nextSeq;
  }
}

type TrustSource = Pick<VerifiedEngineTrust, 'trustBundle'> | EngineTrustBundle;

function isSummary(trust: TrustSource): trust is Pick<VerifiedEngineTrust, 'trustBundle'> {
  return 'trustBundle' in trust && trust.trustBundle !== undefined;
}

/** The transcript key and expectations for a reply, from the engine's verified trust. */
export function transcriptKeyForEngine(input: {
  trust: TrustSource | null | undefined;
  requestEnvelope: Envelope;
}): TranscriptKey | null {
  if (!input.trust) return null;
  const bundle = isSummary(input.trust) ? input.trust.trustBundle : input.trust;
  const usageKey = engineTrustGate().epochUsageSigningKey(bundle)?.trim();
  const keyText = usageKey ? usageKey : (bundle.identity?.ed25519_public ?? '').trim();
  if (keyText === '') return null;
  let publicKey: Uint8Array<ArrayBuffer>;
  try {
    publicKey = base64UrlToBytes(keyText);
  } catch {
    return null;
  }
  if (publicKey.length !== 32) return null;
  return {
    publicKey,
    expectations: {
      request_nonce: input.requestEnvelope.nonce,
      engine_id: bundle.engine_id,
      epoch_id: bundle.epoch_id,
    },
  };
}
