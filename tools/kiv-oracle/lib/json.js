// A JSON reader that keeps what the envelope protocol's canonical form needs and
// JSON.parse loses: member order (objects are Maps) and the kind of every number
// (unsigned 64-bit, signed 64-bit or double), plus the canonical writer.
// Written independently of the host's C++ code: this is the oracle's side.

/** A number as read: kind 'u64' | 'i64' (value: BigInt) or 'f64' (value: Number). */
export class JsonNumber {
  constructor(kind, value) {
    this.kind = kind;
    this.value = value;
  }
}

const U64_MAX = (1n << 64n) - 1n;
const I64_MIN = -(1n << 63n);

export function numberFromText(text) {
  if (/^-?(0|[1-9][0-9]*)$/.test(text)) {
    const v = BigInt(text);
    if (!text.startsWith('-') && v <= U64_MAX) return new JsonNumber('u64', v);
    if (text.startsWith('-') && v < 0n && v >= I64_MIN) return new JsonNumber('i64', v);
    // "-0" (not below zero) and integers beyond 64 bits are doubles
  }
  return new JsonNumber('f64', Number(text));
}

const STRING = /"(?:[^"\\\u0000-\u001f]|\\(?:["\\/bfnrt]|u[0-9a-fA-F]{4}))*"/y;
const NUMBER = /-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?/y;

class Reader {
  constructor(text) {
    this.text = text;
    this.pos = 0;
  }
  fail(what) {
    throw new Error(`${what} at offset ${this.pos}`);
  }
  ws() {
    while (this.pos < this.text.length && ' \t\n\r'.includes(this.text[this.pos])) this.pos++;
  }
  value() {
    this.ws();
    const c = this.text[this.pos];
    if (c === '{') return this.object();
    if (c === '[') return this.array();
    if (c === '"') return this.string();
    if (c === '-' || (c >= '0' && c <= '9')) return this.number();
    for (const [word, val] of [['true', true], ['false', false], ['null', null]]) {
      if (this.text.startsWith(word, this.pos)) {
        this.pos += word.length;
        return val;
      }
    }
    return this.fail('unexpected character');
  }
  object() {
    this.pos++;
    const map = new Map();
    this.ws();
    if (this.text[this.pos] === '}') {
      this.pos++;
      return map;
    }
    for (;;) {
      this.ws();
      if (this.text[this.pos] !== '"') this.fail('expected a key');
      const key = this.string();
      this.ws();
      if (this.text[this.pos++] !== ':') this.fail('expected ":"');
      map.set(key, this.value()); // a repeated key keeps its first position, last value
      this.ws();
      const c = this.text[this.pos++];
      if (c === '}') return map;
      if (c !== ',') this.fail('expected "," or "}"');
    }
  }
  array() {
    this.pos++;
    const out = [];
    this.ws();
    if (this.text[this.pos] === ']') {
      this.pos++;
      return out;
    }
    for (;;) {
      out.push(this.value());
      this.ws();
      const c = this.text[this.pos++];
      if (c === ']') return out;
      if (c !== ',') this.fail('expected "," or "]"');
    }
  }
  match(re) {
    re.lastIndex = this.pos;
    return re.exec(this.text);
  }
  string() {
    const m = this.match(STRING);
    if (!m) this.fail('bad string');
    this.pos += m[0].length;
    const s = JSON.parse(m[0]);
    if (!s.isWellFormed()) this.fail('lone surrogate in string');
    return s;
  }
  number() {
    const m = this.match(NUMBER);
    if (!m) this.fail('bad number');
    this.pos += m[0].length;
    return numberFromText(m[0]);
  }
}

/** Parses JSON text (a string or UTF-8 bytes) into null / boolean / JsonNumber / string / Array / Map. */
export function parse(input) {
  const text = typeof input === 'string' ? input : new TextDecoder('utf-8', { fatal: true }).decode(input);
  const r = new Reader(text);
  const v = r.value();
  r.ws();
  if (r.pos !== text.length) r.fail('trailing characters');
  return v;
}

/** Compact JSON text of a parsed value (member order kept; numbers as their kind). */
export function stringify(value) {
  if (value === null || typeof value === 'boolean') return String(value);
  if (value instanceof JsonNumber) {
    if (value.kind !== 'f64') return value.value.toString();
    return Number.isInteger(value.value) && !Object.is(value.value, -0) && Math.abs(value.value) < 1e21
      ? `${value.value}.0`
      : Object.is(value.value, -0) ? '-0.0' : String(value.value);
  }
  if (typeof value === 'string') return JSON.stringify(value);
  if (Array.isArray(value)) return `[${value.map(stringify).join(',')}]`;
  if (value instanceof Map) {
    return `{${[...value].map(([k, v]) => `${JSON.stringify(k)}:${stringify(v)}`).join(',')}}`;
  }
  throw new Error('not a JSON value');
}

// ---- Canonical form ------------------------------------------------------------------

/** Shortest round-trip digits of a finite double in the canonical notation. */
export function canonicalDouble(x) {
  if (!Number.isFinite(x)) throw new Error('non-finite number');
  if (x === 0) return Object.is(x, -0) ? '-0' : '0.0';
  const sign = x < 0 ? '-' : '';
  // Number#toString yields the shortest digits that read back (the closest of them).
  const [mantissa, exp] = String(Math.abs(x)).split('e');
  const [intPart, fracPart = ''] = mantissa.split('.');
  let digits = intPart + fracPart;
  const lead = digits.length - digits.replace(/^0+/, '').length;
  digits = digits.slice(lead).replace(/0+$/, '');
  const e = intPart.length + (exp ? Number(exp) : 0) - lead - 1; // exponent of the first digit
  if (e >= -5 && e <= 15) {
    if (e < 0) return `${sign}0.${'0'.repeat(-e - 1)}${digits}`;
    if (digits.length <= e + 1) return `${sign}${digits}${'0'.repeat(e + 1 - digits.length)}.0`;
    return `${sign}${digits.slice(0, e + 1)}.${digits.slice(e + 1)}`;
  }
  const rest = digits.length > 1 ? `.${digits.slice(1)}` : '';
  return `${sign}${digits[0]}${rest}e${e < 0 ? '-' : '+'}${Math.abs(e)}`;
}

const NAMED_ESCAPES = { 0x22: '\\"', 0x5c: '\\\\', 0x08: '\\b', 0x09: '\\t', 0x0a: '\\n', 0x0c: '\\f', 0x0d: '\\r' };

export function canonicalString(s) {
  let out = '"';
  for (const ch of s) {
    const cp = ch.codePointAt(0);
    if (NAMED_ESCAPES[cp]) out += NAMED_ESCAPES[cp];
    else if (cp <= 0x1f || (cp >= 0x7f && cp <= 0x9f)) out += `\\u${cp.toString(16).padStart(4, '0')}`;
    else out += ch;
  }
  return `${out}"`;
}

const utf8 = new TextEncoder();

function compareUtf8(a, b) {
  const x = utf8.encode(a);
  const y = utf8.encode(b);
  const n = Math.min(x.length, y.length);
  for (let i = 0; i < n; i++) if (x[i] !== y[i]) return x[i] - y[i];
  return x.length - y.length;
}

export function canonicalText(value) {
  if (value === null || typeof value === 'boolean') return String(value);
  if (value instanceof JsonNumber) return value.kind === 'f64' ? canonicalDouble(value.value) : value.value.toString();
  if (typeof value === 'string') return canonicalString(value);
  if (Array.isArray(value)) return `[${value.map(canonicalText).join(',')}]`;
  if (value instanceof Map) {
    const keys = [...value.keys()].sort(compareUtf8);
    return `{${keys.map((k) => `${canonicalString(k)}:${canonicalText(value.get(k))}`).join(',')}}`;
  }
  throw new Error('not a JSON value');
}

/** Canonical bytes (UTF-8) of a parsed value. */
export function canonicalBytes(value) {
  return utf8.encode(canonicalText(value));
}
