// Byte helpers of the trust checks: UTF-8, hex, digests through WebCrypto and a comparison that
// does not stop at the first difference; the text helpers the stored trust also uses are in
// trustText (re-exported here).

export {
  decodeBase64Lenient,
  lowerTrimmed,
  pageLocalStorage,
  parseIsoMs,
  trimmed,
} from './trustText';

export const utf8 = new TextEncoder();

export function concatBytes(...parts: Uint8Array[]): Uint8Array<ArrayBuffer> {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let offset = 0;
  for (const part of parts) {
    out.set(part, offset);
    offset += part.length;
  }
  return out;
}

export function bytesToHex(bytes: Uint8Array): string {
  let out = '';
  for (const byte of bytes) out += byte.toString(16).padStart(2, '0');
  return out;
}

/** Exactly `length` bytes of hex (either case, trimmed); anything else gives null. */
export function hexBytesOrNull(text: string, length: number): Uint8Array<ArrayBuffer> | null {
  const hex = text.trim().toLowerCase();
  if (hex.length !== length * 2 || !/^[0-9a-f]*$/.test(hex)) return null;
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i += 1) bytes[i] = parseInt(hex.slice(i * 2, i * 2 + 2), 16);
  return bytes;
}

export function bytesEqualConstantTime(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i += 1) diff |= a[i]! ^ b[i]!;
  return diff === 0;
}

function subtle(): SubtleCrypto {
  const source = globalThis.crypto as Crypto | undefined;
  if (!source?.subtle) throw new Error('webcrypto_unavailable');
  return source.subtle;
}

export async function sha256(bytes: Uint8Array<ArrayBuffer>): Promise<Uint8Array<ArrayBuffer>> {
  return new Uint8Array(await subtle().digest('SHA-256', bytes));
}

export async function sha512(bytes: Uint8Array<ArrayBuffer>): Promise<Uint8Array<ArrayBuffer>> {
  return new Uint8Array(await subtle().digest('SHA-512', bytes));
}

export async function hmacSha256(
  key: Uint8Array<ArrayBuffer>,
  data: Uint8Array<ArrayBuffer>,
): Promise<Uint8Array<ArrayBuffer>> {
  const cryptoKey = await subtle().importKey('raw', key, { name: 'HMAC', hash: 'SHA-256' }, false, [
    'sign',
  ]);
  return new Uint8Array(await subtle().sign('HMAC', cryptoKey, data));
}

/** Ed25519 (RFC 8032) through WebCrypto; a wrong length or any exception counts as invalid. */
export async function ed25519Verify(
  publicKey: Uint8Array<ArrayBuffer>,
  signature: Uint8Array<ArrayBuffer>,
  message: Uint8Array<ArrayBuffer>,
): Promise<boolean> {
  if (publicKey.length !== 32 || signature.length !== 64) return false;
  try {
    const key = await subtle().importKey('raw', publicKey, { name: 'Ed25519' }, false, ['verify']);
    return await subtle().verify({ name: 'Ed25519' }, key, signature, message);
  } catch {
    return false;
  }
}

/** A detached manifest signature: exactly 128 hex digits after trimming, else null. */
export function detachedSignatureOrNull(
  text: string | null | undefined,
): Uint8Array<ArrayBuffer> | null {
  return typeof text === 'string' ? hexBytesOrNull(text, 64) : null;
}
