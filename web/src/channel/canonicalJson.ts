// The page's canonical JSON: sorted keys (UTF-16 code unit order), no whitespace, shortest
// round-trip numbers, minimal string escapes. Signed envelopes and reply transcript headers
// are checked over these bytes.
import type { Envelope, JsonValue } from './kivEnvelope';

function writeString(text: string): string {
  let out = '"';
  for (const ch of text) {
    const code = ch.codePointAt(0)!;
    if (ch === '"') out += '\\"';
    else if (ch === '\\') out += '\\\\';
    else if (code === 0x08) out += '\\b';
    else if (code === 0x0c) out += '\\f';
    else if (code === 0x0a) out += '\\n';
    else if (code === 0x0d) out += '\\r';
    else if (code === 0x09) out += '\\t';
    else if (code < 0x20) out += `\\u${code.toString(16).padStart(4, '0')}`;
    else out += ch;
  }
  return `${out}"`;
}

function writeNumber(value: number): string {
  if (!Number.isFinite(value)) throw new Error('non-finite number');
  if (Object.is(value, -0)) return '0';
  // ECMAScript's Number#toString is the shortest round-trip form, plain between 1e-6 and
  // 1e21, exponent form ("1e+21", "1.5e-7") outside.
  return String(value);
}

function write(value: unknown): string {
  if (value === null) return 'null';
  if (value === true) return 'true';
  if (value === false) return 'false';
  if (typeof value === 'number') return writeNumber(value);
  if (typeof value === 'string') return writeString(value);
  if (Array.isArray(value)) return `[${value.map(write).join(',')}]`;
  if (typeof value === 'object') {
    const record = value as Record<string, unknown>;
    // Default sort compares UTF-16 code units.
    const keys = Object.keys(record).sort();
    for (const key of keys) {
      if (record[key] === undefined) throw new Error(`canonical JSON: member ${key} has no value`);
    }
    return `{${keys.map((key) => `${writeString(key)}:${write(record[key])}`).join(',')}}`;
  }
  throw new Error(`canonical JSON: value without a JSON form (${typeof value})`);
}

export function canonicalJsonText(value: JsonValue | unknown): string {
  return write(value);
}

export function canonicalJsonBytes(value: JsonValue | unknown): Uint8Array<ArrayBuffer> {
  return new TextEncoder().encode(write(value));
}

function asText(value: unknown): string {
  return value === undefined || value === null ? '' : String(value);
}

/** The object an envelope signature covers; never `payload`, `meta` or `sig`. */
export function envelopeSigningForm(envelope: Envelope): Record<string, JsonValue> {
  const form: Record<string, JsonValue> = {
    kiv_version: asText(envelope.kiv_version),
    alg: asText(envelope.alg),
    enc: asText(envelope.enc),
    kid: asText(envelope.kid),
    recipient: asText(envelope.recipient),
    ts: asText(envelope.ts),
    nonce: asText(envelope.nonce),
    payload_hash: asText(envelope.payload_hash),
  };
  if (envelope.ciphertext != null) form.ciphertext = envelope.ciphertext;
  if (envelope.iv != null) form.iv = String(envelope.iv);
  if (envelope.aad != null) form.aad = envelope.aad;
  if (envelope.engine_id != null) form.engine_id = String(envelope.engine_id);
  if (envelope.e2e != null) form.e2e = envelope.e2e as JsonValue;
  return form;
}
