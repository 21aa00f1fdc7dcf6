// The page's own envelope signer, for builds without a desktop host: Ed25519 over the page
// canonical JSON of the envelope's signing form, with a key made from the seed setting.
import { bytesToBase64Url, hexToBytes } from './base64url';
import { canonicalJsonBytes, envelopeSigningForm } from './canonicalJson';
import { envelopeSigningSeedSetting } from './kivBuildSettings';
import type { Envelope } from './kivEnvelope';

export type EnvelopeSigner = (envelope: Envelope) => Promise<Envelope>;

const PKCS8_ED25519_PREFIX = hexToBytes('302e020100300506032b657004220420');

/** The trimmed, lower-cased seed when it is exactly 64 hex digits, else null. */
export function normalizeSigningSeed(setting: string): string | null {
  const seed = setting.trim().toLowerCase();
  return /^[0-9a-f]{64}$/.test(seed) ? seed : null;
}

async function importSigningKey(seedHex: string): Promise<CryptoKey> {
  const pkcs8 = new Uint8Array(PKCS8_ED25519_PREFIX.length + 32);
  pkcs8.set(PKCS8_ED25519_PREFIX);
  pkcs8.set(hexToBytes(seedHex), PKCS8_ED25519_PREFIX.length);
  return crypto.subtle.importKey('pkcs8', pkcs8, { name: 'Ed25519' }, false, ['sign']);
}

export async function signEnvelopeWithSeed(
  envelope: Envelope,
  seedSetting: string = envelopeSigningSeedSetting(),
): Promise<Envelope> {
  if (typeof crypto === 'undefined' || !crypto.subtle) {
    throw new Error('Web Crypto is not available for KIV envelope signing');
  }
  const seed = normalizeSigningSeed(seedSetting);
  if (!seed) throw new Error('KIV envelope signing seed setting is not configured');
  const key = await importSigningKey(seed);
  const signature = await crypto.subtle.sign(
    { name: 'Ed25519' },
    key,
    canonicalJsonBytes(envelopeSigningForm(envelope)),
  );
  return { ...envelope, sig: bytesToBase64Url(new Uint8Array(signature)) };
}

export function resolveEnvelopeSigner(
  seedSetting: string = envelopeSigningSeedSetting(),
): EnvelopeSigner | null {
  if (!normalizeSigningSeed(seedSetting)) return null;
  return (envelope) => signEnvelopeWithSeed(envelope, seedSetting);
}
