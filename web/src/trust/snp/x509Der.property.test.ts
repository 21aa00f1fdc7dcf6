// The certificate reader against any bytes: it answers the parts or its own error, never
// another exception, and what it answers it read from the input.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { propertyParameters, propertyTimeout } from '@/testing/propertyRuns';
import { parseX509, pemCertificateDer } from './x509Der';

const fixtures = resolve(process.cwd(), '../libs/zentora-attest/tests/fixtures');
const vcek = new Uint8Array(readFileSync(resolve(fixtures, 'milan-vcek.der')));
const ark = pemCertificateDer(
  readFileSync(resolve(process.cwd(), '../libs/zentora-attest/roots/milan-ark.pem'), 'utf8'),
);

function readsOrRefuses(der: Uint8Array): void {
  let parts;
  try {
    parts = parseX509(der);
  } catch (error) {
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).constructor).toBe(Error);
    expect((error as Error).message).toMatch(/^not a DER certificate \(/);
    return;
  }
  // What was read lies inside the input.
  const text = Buffer.from(der).toString('hex');
  expect(text).toContain(Buffer.from(parts.tbs).toString('hex'));
  expect(text).toContain(Buffer.from(parts.spki).toString('hex'));
  expect(Number.isFinite(parts.notBeforeMs)).toBe(true);
  expect(Number.isFinite(parts.notAfterMs)).toBe(true);
  expect(parts.signatureOid).toMatch(/^\d+(\.\d+)+$/);
}

// A certificate with bytes changed, cut short or inserted at random places.
function mutated(base: Uint8Array) {
  const edit = fc.record({
    at: fc.nat({ max: base.length - 1 }),
    kind: fc.constantFrom('set', 'cut', 'insert'),
    byte: fc.integer({ min: 0, max: 255 }),
  });
  return fc.array(edit, { minLength: 1, maxLength: 8 }).map((edits) => {
    let bytes = Array.from(base);
    for (const { at, kind, byte } of edits) {
      const i = Math.min(at, bytes.length - 1);
      if (kind === 'set') bytes[i] = byte;
      else if (kind === 'cut') bytes = bytes.slice(0, i);
      else bytes.splice(i, 0, byte);
    }
    return new Uint8Array(bytes);
  });
}

describe('certificate reader properties', () => {
  it('reads the genuine certificates', () => {
    for (const der of [vcek, ark]) expect(() => parseX509(der)).not.toThrow();
  });

  it(
    'answers its own error for any bytes',
    () => {
      fc.assert(
        fc.property(fc.uint8Array({ maxLength: 512 }), readsOrRefuses),
        propertyParameters(),
      );
    },
    propertyTimeout(5),
  );

  it(
    'answers its own error for damaged certificates',
    () => {
      fc.assert(
        fc.property(fc.oneof(mutated(vcek), mutated(ark)), readsOrRefuses),
        propertyParameters(),
      );
    },
    propertyTimeout(5),
  );
});

// Small hand-made certificates that reach the corners the random bytes rarely do.
describe('certificate reader refusals', () => {
  const seq = (...children: number[][]) => tlv(0x30, children.flat());
  function tlv(tag: number, body: number[]): number[] {
    return [tag, body.length, ...body];
  }
  const oid = tlv(0x06, [0x2a, 0x03]);
  const time = tlv(0x17, Array.from(new TextEncoder().encode('250101000000Z')));
  const spki = seq(seq(oid), tlv(0x03, [0x00, 0x01]));
  const certificate = (validity: number[], algorithmOid = oid) =>
    new Uint8Array(
      seq(
        seq(tlv(0x02, [1]), seq(oid), seq(), validity, seq(), spki),
        seq(algorithmOid),
        tlv(0x03, [0x00, 0x05]),
      ),
    );

  it.each([
    ['empty validity', certificate(seq()), 'not a DER certificate (validity time)'],
    ['validity without its end', certificate(seq(time)), 'not a DER certificate (validity time)'],
    [
      'object identifier cut inside an arc',
      certificate(seq(time, time), tlv(0x06, [0x2a, 0x86])),
      'not a DER certificate (object identifier)',
    ],
  ])('%s', (_name, der, message) => {
    expect(() => parseX509(der)).toThrow(new Error(message));
  });

  it('reads the same certificate with both times', () => {
    expect(parseX509(certificate(seq(time, time))).notAfterMs).toBe(Date.UTC(2025, 0, 1));
  });
});
