// The page's SEV-SNP check on the genuine Milan report (the same fixture and answers as the
// attestation library's own tests), its report reader built from the library to WebAssembly.
import { existsSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { beforeAll, describe, expect, it } from 'vitest';
import { bytesToBase64 } from '@/channel/base64url';
import { hexToBytes } from '@/channel/base64url';
import { instantiateSnpReportModule, type SnpReportModule } from './snpReportModule';
import { verifySnpReport, type SnpCheckRequest } from './snpVerify';

// Tests run from the page's folder.
const fixtures = resolve(process.cwd(), '../libs/zentora-attest/tests/fixtures');
const wasmPath = resolve(process.cwd(), 'generated/snp-report.wasm');
const JAN_2025 = Date.UTC(2025, 0, 1);

const MILAN = {
  productName: 'Milan',
  launchMeasurementHex:
    '7a1e5c266c0108dbc9bb94fa926951320940915d0aafb42464bd88b579ea158d3e1a0dc39b2c60bd95b9c480cd81841f',
  reportDataHex:
    'd447b55d197491bfe15cf298f9de9986b7a7c4be2468b4f6e2d53b71d7c645810b0f2cdfca0040433be063fc1a8293f0f3f8dae7b79fecb3d1cd82bd6a93ebfd',
  chipIdHex:
    'd49554ec717f4e5b0fe6b143bcf0405bd7ae304727edf46603f2a76aef6a3abc15d7af38db757039029f0efacfd08e244324884738c72b082e2f87a44d541eb6',
  guestSvn: 0,
  policyDebug: false,
};

let module: SnpReportModule;
const report = hexToBytes(readFileSync(resolve(fixtures, 'milan-report.hex'), 'utf8').trim());
const vcek = new Uint8Array(readFileSync(resolve(fixtures, 'milan-vcek.der')));

beforeAll(async () => {
  if (!existsSync(wasmPath)) {
    const { buildWasmModules } = (await import(
      resolve(process.cwd(), 'scripts/build-wasm.mjs')
    )) as {
      buildWasmModules: (o: { quiet: boolean }) => void;
    };
    buildWasmModules({ quiet: true });
  }
  module = await instantiateSnpReportModule(new Uint8Array(readFileSync(wasmPath)));
  // A fresh clone builds the module first (Emscripten, a few seconds; longer on a loaded machine).
}, 300_000);

function request(reportBytes: Uint8Array, vcekBytes: Uint8Array = vcek): SnpCheckRequest {
  return {
    quoteB64: bytesToBase64(reportBytes),
    vcekDerB64: bytesToBase64(vcekBytes),
    rejectDebug: true,
  };
}

function changed(bytes: Uint8Array, offset: number, mask = 0x01): Uint8Array {
  const copy = new Uint8Array(bytes);
  copy[offset]! ^= mask;
  return copy;
}

describe('the SEV-SNP check without the desktop host', () => {
  it('verifies the genuine Milan report, bare or in the quote wrapper', async () => {
    const bare = await verifySnpReport(module, request(report), { nowMs: JAN_2025 });
    expect(bare).toEqual({ ok: true, error: null, ...MILAN });
    const wrapper = btoa(
      JSON.stringify({ v: 2, kind: 'sev-snp', report_b64: bytesToBase64(report) }),
    );
    const wrapped = await verifySnpReport(
      module,
      { ...request(report), quoteB64: wrapper },
      { nowMs: JAN_2025 },
    );
    expect(wrapped).toEqual(bare);
  });

  it.each([
    ['a measurement byte', 0x90],
    ['a report-data byte', 0x60],
    ['the last signed byte', 0x29f],
    ['a byte of r', 0x2a0],
    ['a byte of s', 0x2e8 + 5],
  ])('fails when %s changes', async (_name, offset) => {
    const answer = await verifySnpReport(module, request(changed(report, offset)), {
      nowMs: JAN_2025,
    });
    expect(answer.ok).toBe(false);
    expect(answer.error).toBe(
      'quote: SNP VCEK/chain verify: the report signature does not verify with the VCEK',
    );
  });

  it.each([
    [
      'the debug policy bit',
      changed(report, 0x08 + 2, 0x08),
      vcek,
      JAN_2025,
      'policy: SNP report has debug policy bit set',
    ],
    [
      'the migration-agent policy bit',
      changed(report, 0x08 + 2, 0x04),
      vcek,
      JAN_2025,
      'policy: SNP report allows migration agent (policy MIGRATE_MA)',
    ],
    [
      'an unknown report version',
      changed(report, 0, 0x0b),
      vcek,
      JAN_2025,
      'quote: parse SNP report: unsupported report version 9',
    ],
    [
      'a short report',
      report.subarray(0, 100),
      vcek,
      JAN_2025,
      'quote: parse SNP report: report too short: 100 bytes (want 1184)',
    ],
    [
      'a byte of the VCEK signature',
      report,
      changed(vcek, vcek.length - 10),
      JAN_2025,
      'quote: SNP VCEK/chain verify: the VCEK is not signed by the Genoa ASK',
    ],
    [
      'a VCEK that is not DER',
      report,
      vcek.subarray(0, 40),
      JAN_2025,
      'quote: VCEK parse: not a DER certificate (truncated)',
    ],
    [
      'a date past the VCEK',
      report,
      vcek,
      Date.UTC(2031, 0, 1),
      'quote: SNP VCEK/chain verify: VCEK certificate has expired',
    ],
  ])('refuses %s', async (_name, reportBytes, vcekBytes, nowMs, error) => {
    const answer = await verifySnpReport(module, request(reportBytes, vcekBytes), { nowMs });
    expect(answer).toMatchObject({ ok: false, error });
  });

  it('refuses a Turin VCEK for the Milan report', async () => {
    const turin = new Uint8Array(readFileSync(resolve(fixtures, 'turin-vcek.der')));
    const answer = await verifySnpReport(module, request(report, turin), { nowMs: JAN_2025 });
    expect(answer).toMatchObject({
      ok: false,
      error: 'quote: SNP VCEK/chain verify: the VCEK is not signed by the Genoa ASK',
    });
  });
});
