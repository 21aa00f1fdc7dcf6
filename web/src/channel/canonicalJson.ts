// The page's canonical JSON, byte for byte the host's (and the engine's): sorted keys (UTF-8
// byte order), no whitespace, minimal string escapes with U+007F to U+009F escaped too, and
// numbers written as the receiver holds them after reading the compact JSON the page sends.
// Payload hashes, signed envelopes and reply transcript headers are checked over these bytes.
import type { Envelope, JsonValue } from './kivEnvelope';

const utf8 = new TextEncoder();
const U64_MAX = (1n << 64n) - 1n;
const I64_MIN = -(1n << 63n);
const INTEGER_TEXT = /^-?(0|[1-9][0-9]*)$/;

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
    else if (code < 0x20 || (code >= 0x7f && code <= 0x9f))
      out += `\\u${code.toString(16).padStart(4, '0')}`;
    else out += ch;
  }
  return `${out}"`;
}

/**
 * A double as the host writes it: the shortest round-trip digits, plain with a fraction
 * (".0" when integral) for decimal exponents -5 to 15, exponent form ("1.5e-6", "1e+21")
 * outside; negative zero as "-0".
 */
export function canonicalDouble(value: number): string {
  if (!Number.isFinite(value)) throw new Error('non-finite number');
  if (value === 0) return Object.is(value, -0) ? '-0' : '0.0';
  const sign = value < 0 ? '-' : '';
  // Number#toString gives the shortest digits that read back, the nearest of them.
  const [mantissa, exponentText] = String(Math.abs(value)).split('e');
  const [intPart, fracPart = ''] = mantissa!.split('.');
  let digits = intPart! + fracPart;
  const lead = digits.length - digits.replace(/^0+/, '').length;
  digits = digits.slice(lead).replace(/0+$/, '');
  const exponent = intPart!.length + (exponentText ? Number(exponentText) : 0) - lead - 1;
  if (exponent >= -5 && exponent <= 15) {
    if (exponent < 0) return `${sign}0.${'0'.repeat(-exponent - 1)}${digits}`;
    if (digits.length <= exponent + 1)
      return `${sign}${digits}${'0'.repeat(exponent + 1 - digits.length)}.0`;
    return `${sign}${digits.slice(0, exponent + 1)}.${digits.slice(exponent + 1)}`;
  }
  const rest = digits.length > 1 ? `.${digits.slice(1)}` : '';
  return `${sign}${digits[0]}${rest}e${exponent < 0 ? '-' : '+'}${Math.abs(exponent)}`;
}

function writeNumber(value: number): string {
  if (!Number.isFinite(value)) throw new Error('non-finite number');
  // The receiver reads the compact JSON the page sends: a number written there without a
  // fraction or exponent that fits 64 bits is an integer to it, anything else a double.
  const sent = JSON.stringify(value);
  if (INTEGER_TEXT.test(sent)) {
    const whole = BigInt(sent);
    if (whole >= I64_MIN && whole <= U64_MAX) return sent;
  }
  return canonicalDouble(value);
}

/** Key order of the host: UTF-8 bytes compared as unsigned, a prefix first. */
function compareUtf8(a: string, b: string): number {
  const x = utf8.encode(a);
  const y = utf8.encode(b);
  const n = Math.min(x.length, y.length);
  for (let i = 0; i < n; i++) if (x[i] !== y[i]) return x[i]! - y[i]!;
  return x.length - y.length;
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
    const keys = Object.keys(record).sort(compareUtf8);
    for (const key of keys) {
      if (record[key] === undefined) throw new Error(`canonical JSON: member ${key} has no value`);
    }
    return `{${keys.map((key) => `${writeString(key)}:${write(record[key])}`).join(',')}}`;
  }
  throw new Error(`canonical JSON: value without a JSON form (${typeof value})`);
}

const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

/**
 * The value with every lone surrogate in its texts and keys replaced by U+FFFD: the receiver
 * refuses JSON that escapes a lone surrogate, and UTF-8 cannot carry one.
 */
export function wellFormedJsonValue<T>(value: T): T {
  if (typeof value === 'string') return value.replace(LONE_SURROGATE, '\ufffd') as T;
  if (Array.isArray(value)) return value.map((item: unknown) => wellFormedJsonValue(item)) as T;
  if (value !== null && typeof value === 'object') {
    const out: Record<string, unknown> = {};
    for (const [key, item] of Object.entries(value as Record<string, unknown>)) {
      out[wellFormedJsonValue(key)] = wellFormedJsonValue(item);
    }
    return out as T;
  }
  return value;
}

export function canonicalJsonText(value: JsonValue | unknown): string {
  return write(value);
}

export function canonicalJsonBytes(value: JsonValue | unknown): Uint8Array<ArrayBuffer> {
  return utf8.encode(write(value));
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
