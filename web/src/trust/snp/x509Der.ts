// The parts of an X.509 certificate (DER) that the SEV-SNP chain check needs: the signed
// "to be signed" bytes, the signature algorithm with its RSA-PSS parameters, the signature,
// the validity times and the subject public key. Anything malformed is an error, never a guess.

export interface DerNode {
  tag: number;
  /** The whole element, header included. */
  whole: Uint8Array;
  /** The element's contents. */
  body: Uint8Array;
}

export interface PssParameters {
  hash: 'SHA-1' | 'SHA-256' | 'SHA-384' | 'SHA-512';
  saltLength: number;
}

export interface X509Parts {
  tbs: Uint8Array<ArrayBuffer>;
  signatureOid: string;
  pss: PssParameters | null;
  signature: Uint8Array<ArrayBuffer>;
  notBeforeMs: number;
  notAfterMs: number;
  spki: Uint8Array<ArrayBuffer>;
  publicKeyOid: string;
  /** The named curve of an EC key, else null. */
  curveOid: string | null;
}

export const OID_RSASSA_PSS = '1.2.840.113549.1.1.10';
export const OID_EC_PUBLIC_KEY = '1.2.840.10045.2.1';
export const OID_SECP384R1 = '1.3.132.0.34';
const HASH_OIDS: Record<string, PssParameters['hash']> = {
  '1.3.14.3.2.26': 'SHA-1',
  '2.16.840.1.101.3.4.2.1': 'SHA-256',
  '2.16.840.1.101.3.4.2.2': 'SHA-384',
  '2.16.840.1.101.3.4.2.3': 'SHA-512',
};

function fail(what: string): never {
  throw new Error(`not a DER certificate (${what})`);
}

/** Reads one element at `offset`; returns it and the offset after it. */
export function readDer(bytes: Uint8Array, offset: number): { node: DerNode; next: number } {
  if (offset + 2 > bytes.length) fail('truncated');
  const tag = bytes[offset]!;
  let length = bytes[offset + 1]!;
  let header = 2;
  if (length & 0x80) {
    const count = length & 0x7f;
    if (count === 0 || count > 4 || offset + 2 + count > bytes.length) fail('length');
    length = 0;
    for (let i = 0; i < count; i += 1) length = length * 256 + bytes[offset + 2 + i]!;
    header += count;
  }
  const end = offset + header + length;
  if (end > bytes.length) fail('truncated');
  return {
    node: { tag, whole: bytes.subarray(offset, end), body: bytes.subarray(offset + header, end) },
    next: end,
  };
}

/** The elements of a constructed element's body. */
export function derChildren(node: DerNode): DerNode[] {
  const out: DerNode[] = [];
  let offset = 0;
  while (offset < node.body.length) {
    const { node: child, next } = readDer(node.body, offset);
    out.push(child);
    offset = next;
  }
  return out;
}

function expectTag(node: DerNode | undefined, tag: number, what: string): DerNode {
  if (!node || node.tag !== tag) fail(what);
  return node;
}

export function oidText(node: DerNode): string {
  const body = expectTag(node, 0x06, 'object identifier').body;
  if (body.length === 0) fail('object identifier');
  // Every arc ends on a byte without the top bit.
  if (body[body.length - 1]! & 0x80) fail('object identifier');
  const parts: number[] = [];
  let value = 0;
  for (const byte of body) {
    value = value * 128 + (byte & 0x7f);
    if (!(byte & 0x80)) {
      parts.push(value);
      value = 0;
    }
  }
  const first = parts.shift()!;
  const head = first < 80 ? [Math.floor(first / 40), first % 40] : [2, first - 80];
  return [...head, ...parts].join('.');
}

function timeMs(node: DerNode | undefined): number {
  if (!node) fail('validity time');
  const text = new TextDecoder().decode(node.body);
  const match =
    node.tag === 0x17
      ? /^(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})Z$/.exec(text)
      : node.tag === 0x18
        ? /^(\d{4})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})Z$/.exec(text)
        : null;
  if (!match) fail('validity time');
  let year = Number(match[1]);
  if (node.tag === 0x17) year += year < 50 ? 2000 : 1900;
  const [month, day, hour, minute, second] = match.slice(2).map(Number) as number[];
  return Date.UTC(year, month! - 1, day, hour, minute, second);
}

function integerValue(node: DerNode): number {
  let value = 0;
  for (const byte of expectTag(node, 0x02, 'integer').body) value = value * 256 + byte;
  return value;
}

// RSASSA-PSS-params ::= SEQUENCE { [0] hashAlgorithm, [1] maskGenAlgorithm, [2] saltLength, [3] trailerField }
function pssParameters(params: DerNode | undefined): PssParameters {
  const out: PssParameters = { hash: 'SHA-1', saltLength: 20 };
  if (!params) return out;
  for (const field of derChildren(expectTag(params, 0x30, 'PSS parameters'))) {
    if (field.tag === 0xa0) {
      const algorithm = derChildren(expectTag(derChildren(field)[0], 0x30, 'PSS hash'));
      const hash = HASH_OIDS[oidText(algorithm[0]!)];
      if (!hash) fail('PSS hash');
      out.hash = hash;
    } else if (field.tag === 0xa2) {
      out.saltLength = integerValue(derChildren(field)[0]!);
    }
  }
  return out;
}

function copy(bytes: Uint8Array): Uint8Array<ArrayBuffer> {
  return new Uint8Array(bytes);
}

export function parseX509(der: Uint8Array): X509Parts {
  const { node: certificate, next } = readDer(der, 0);
  if (next !== der.length) fail('trailing bytes');
  const [tbs, algorithm, signature] = derChildren(expectTag(certificate, 0x30, 'certificate'));
  const tbsFields = derChildren(expectTag(tbs, 0x30, 'tbsCertificate'));
  // [0] version is optional; serial, signature, issuer, validity, subject, subjectPublicKeyInfo follow.
  const fields = tbsFields[0]?.tag === 0xa0 ? tbsFields.slice(1) : tbsFields;
  const validity = derChildren(expectTag(fields[3], 0x30, 'validity'));
  const spki = expectTag(fields[5], 0x30, 'subject public key');
  const keyAlgorithm = derChildren(expectTag(derChildren(spki)[0], 0x30, 'key algorithm'));
  const publicKeyOid = oidText(keyAlgorithm[0]!);
  const curveOid = keyAlgorithm[1]?.tag === 0x06 ? oidText(keyAlgorithm[1]) : null;

  const signatureAlgorithm = derChildren(expectTag(algorithm, 0x30, 'signature algorithm'));
  const signatureOid = oidText(signatureAlgorithm[0]!);
  const bits = expectTag(signature, 0x03, 'signature').body;
  if (bits.length < 1 || bits[0] !== 0) fail('signature bits');
  return {
    tbs: copy(tbs!.whole),
    signatureOid,
    pss: signatureOid === OID_RSASSA_PSS ? pssParameters(signatureAlgorithm[1]) : null,
    signature: copy(bits.subarray(1)),
    notBeforeMs: timeMs(validity[0]),
    notAfterMs: timeMs(validity[1]),
    spki: copy(spki.whole),
    publicKeyOid,
    curveOid,
  };
}

/** The DER bytes of the first certificate in a PEM text. */
export function pemCertificateDer(pem: string): Uint8Array<ArrayBuffer> {
  const match = /-----BEGIN CERTIFICATE-----([\s\S]*?)-----END CERTIFICATE-----/.exec(pem);
  if (!match) throw new Error('no PEM certificate');
  const binary = atob(match[1]!.replace(/\s+/g, ''));
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) out[i] = binary.charCodeAt(i);
  return out;
}
