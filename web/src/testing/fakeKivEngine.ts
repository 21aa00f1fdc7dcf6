// Test peer for the reply readers: signs transcript headers and chains frames exactly as an
// engine does, with a crypto port whose "ciphertext" is the plaintext's base64url (so a test
// can see what was opened). Used by page tests only.
import { base64UrlToBytes, bytesToBase64Url } from '@/channel/base64url';
import type { KivCryptoPort } from '@/channel/kivCryptoPort';
import type { Envelope } from '@/channel/kivEnvelope';
import {
  frameChainValue,
  headerSignedBytes,
  type TranscriptKey,
} from '@/channel/responseTranscript';
import { SessionTextDecoders } from '@/channel/sessionTextDecoders';

export interface EngineKeyPair {
  publicKey: Uint8Array<ArrayBuffer>;
  privateKey: CryptoKey;
}

export async function makeEngineKey(): Promise<EngineKeyPair> {
  const pair = (await crypto.subtle.generateKey({ name: 'Ed25519' }, true, [
    'sign',
    'verify',
  ])) as CryptoKeyPair;
  const publicKey = new Uint8Array(await crypto.subtle.exportKey('raw', pair.publicKey));
  return { publicKey, privateKey: pair.privateKey };
}

export const TEST_REQUEST: Envelope = {
  kiv_version: '1.0',
  alg: 'EdDSA',
  enc: 'e2e-hybrid-pq',
  kid: 'k',
  recipient: 'quorvel-gateway',
  ts: '2026-01-01T00:00:00.000Z',
  nonce: 'nonce-1',
  payload_hash: 'h',
  engine_id: 'engine-1',
};

export interface ReplyOptions {
  key: EngineKeyPair;
  pieces: (string | Uint8Array<ArrayBuffer>)[];
  nonce?: string;
  engineId?: string;
  epochId?: string;
  /** Frames before the server share line (default: share first). */
  shareAfterFrames?: boolean;
  noFinal?: boolean;
  statusLines?: string[];
}

const encoder = new TextEncoder();

export async function signedHeaderLine(
  key: EngineKeyPair,
  fields: { request_nonce: string; engine_id: string; epoch_id: string; kiv_transcript?: string },
): Promise<{ line: string; chain: Uint8Array<ArrayBuffer> }> {
  const header = {
    kiv_transcript: fields.kiv_transcript ?? '1.0',
    sig: '',
    request_nonce: fields.request_nonce,
    engine_id: fields.engine_id,
    epoch_id: fields.epoch_id,
    content_alg: 'chacha20poly1305',
  };
  const signed = headerSignedBytes(header);
  header.sig = bytesToBase64Url(
    new Uint8Array(await crypto.subtle.sign({ name: 'Ed25519' }, key.privateKey, signed)),
  );
  const chain = new Uint8Array(await crypto.subtle.digest('SHA-256', signed));
  return { line: JSON.stringify(header), chain };
}

export interface FrameSpec {
  seq: number;
  bytes: Uint8Array<ArrayBuffer>;
  final: boolean;
}

export async function chainedFrameLines(
  start: Uint8Array<ArrayBuffer>,
  frames: FrameSpec[],
): Promise<string[]> {
  let chain = start;
  const lines: string[] = [];
  for (const frame of frames) {
    chain = await frameChainValue(chain, frame.seq, frame.final, frame.bytes);
    const record: Record<string, unknown> = {
      kiv_stream: '1.0',
      seq: frame.seq,
      ciphertext: bytesToBase64Url(frame.bytes),
      chain: bytesToBase64Url(chain),
    };
    if (frame.final) record.final = true;
    lines.push(JSON.stringify(record));
  }
  return lines;
}

export const SHARE_LINE = JSON.stringify({ kiv_stream: '1.0', server_share: 'share' });

/** The lines of a whole signed reply. */
export async function signedReplyLines(options: ReplyOptions): Promise<string[]> {
  const header = await signedHeaderLine(options.key, {
    request_nonce: options.nonce ?? TEST_REQUEST.nonce,
    engine_id: options.engineId ?? 'engine-1',
    epoch_id: options.epochId ?? 'epoch-1',
  });
  const frames = await chainedFrameLines(
    header.chain,
    options.pieces.map((piece, seq) => ({
      seq,
      bytes: typeof piece === 'string' ? encoder.encode(piece) : piece,
      final: !options.noFinal && seq === options.pieces.length - 1,
    })),
  );
  const status = options.statusLines ?? [];
  return options.shareAfterFrames
    ? [header.line, ...status, ...frames, SHARE_LINE]
    : [header.line, ...status, SHARE_LINE, ...frames];
}

export function transcriptFor(key: EngineKeyPair): TranscriptKey {
  return {
    publicKey: key.publicKey,
    expectations: { request_nonce: TEST_REQUEST.nonce, engine_id: 'engine-1', epoch_id: 'epoch-1' },
  };
}

/** A crypto port whose chunks are base64url plaintext; records what it opened and freed. */
export function plainCryptoPort(): KivCryptoPort & { opened: number[]; freed: number[] } {
  const decoders = new SessionTextDecoders();
  const port = {
    kind: 'test',
    opened: [] as number[],
    freed: [] as number[],
    encryptRequest: () => Promise.reject(new Error('not used')),
    decryptChunk: (input: { clientSession: number; seq: number; ciphertext: string }) => {
      port.opened.push(input.seq);
      return Promise.resolve(
        decoders.push(input.clientSession, base64UrlToBytes(input.ciphertext)),
      );
    },
    freeSession: (session: number) => {
      port.freed.push(session);
      decoders.finish(session);
      return Promise.resolve();
    },
    verifyEngineTrust: () => Promise.reject(new Error('not used')),
  };
  return port;
}

/** An OpenAI-style delta piece. */
export function delta(
  content: string,
  extra: Record<string, unknown> = {},
  finish: string | null = null,
): string {
  return JSON.stringify({
    type: 'openai_delta',
    choices: [{ delta: { content, ...extra }, finish_reason: finish }],
  });
}
