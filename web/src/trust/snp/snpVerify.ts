// The SEV-SNP check of a page without the desktop host, with the same steps and error texts as
// the attestation library: the report parse and the guest-policy rules run in the library's own
// code (WebAssembly); the certificate chain ARK -> ASK -> VCEK (RSA-PSS) and the report's ECDSA
// P-384 / SHA-384 signature are checked with the browser's Web Crypto instead of OpenSSL.
import type { SnpCollateralResult } from '../snpCollateralResult';
import { decodeBase64Lenient } from '../trustBytes';
import type { SnpProductName, SnpReportModule } from './snpReportModule';
import {
  OID_EC_PUBLIC_KEY,
  OID_RSASSA_PSS,
  OID_SECP384R1,
  parseX509,
  pemCertificateDer,
  type X509Parts,
} from './x509Der';

/** The answer, in the shape the desktop host gives for the same check. */
export type SnpCheckAnswer = SnpCollateralResult;

export interface SnpCheckRequest {
  quoteB64: string;
  vcekDerB64: string;
  rejectDebug: boolean;
}

/** ARK and ASK certificates (PEM) by product line. */
export type SnpRoots = Record<SnpProductName, { arkPem: string; askPem: string }>;

export interface SnpCheckOptions {
  /** Other roots than the built-in ones (tests). */
  roots?: SnpRoots;
  nowMs?: number;
}

const SIGNATURE_OFFSET = 0x2a0;
const SIGNATURE_COMPONENT_SIZE = 72; // r and s, little-endian, zero-padded
const P384_COMPONENT_SIZE = 48;
const CHAIN = 'quote: SNP VCEK/chain verify: ';

class CheckFailure extends Error {}

/** A failed check's answer. */
export function snpCheckFailure(error: string): SnpCheckAnswer {
  return {
    ok: false,
    productName: '',
    launchMeasurementHex: '',
    reportDataHex: '',
    chipIdHex: '',
    policyDebug: false,
    guestSvn: 0,
    error,
  };
}

function asMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** The report bytes of a quote: a bare report, or the {"v":2,"kind":"sev-snp"} wrapper. */
function reportFromQuote(quote: string): Uint8Array<ArrayBuffer> {
  const bytes = decodeBase64Lenient(quote);
  if (!bytes) throw new CheckFailure('quote: quote_b64: not base64');
  let wrapper: unknown = null;
  try {
    wrapper = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
  } catch {
    return bytes;
  }
  const record = wrapper as Record<string, unknown> | null;
  if (!record || typeof record !== 'object' || record.v !== 2 || record.kind !== 'sev-snp')
    return bytes;
  if (typeof record.report_b64 !== 'string')
    throw new CheckFailure('quote: wrapper missing report_b64');
  const report = decodeBase64Lenient(record.report_b64);
  if (!report) throw new CheckFailure('quote: report_b64: not base64');
  return report;
}

async function signedBy(cert: X509Parts, issuer: X509Parts): Promise<boolean> {
  if (cert.signatureOid !== OID_RSASSA_PSS || !cert.pss) return false;
  try {
    const key = await crypto.subtle.importKey(
      'spki',
      issuer.spki,
      { name: 'RSA-PSS', hash: cert.pss.hash },
      false,
      ['verify'],
    );
    return await crypto.subtle.verify(
      { name: 'RSA-PSS', saltLength: cert.pss.saltLength },
      key,
      cert.signature,
      cert.tbs,
    );
  } catch {
    return false;
  }
}

interface ProductRoots {
  ark: X509Parts;
  ask: X509Parts;
}

function productRoots(
  product: SnpProductName,
  module: SnpReportModule,
  roots: SnpRoots | undefined,
): ProductRoots {
  const load = (pem: string, what: string) => {
    try {
      return parseX509(pemCertificateDer(pem));
    } catch (error) {
      throw new CheckFailure(`quote: ${product} ${what}: ${asMessage(error)}`);
    }
  };
  return {
    ark: load(roots ? roots[product].arkPem : module.rootPem(product, 'ark'), 'ARK'),
    ask: load(roots ? roots[product].askPem : module.rootPem(product, 'ask'), 'ASK'),
  };
}

function checkValidity(cert: X509Parts, what: string, nowMs: number): void {
  if (cert.notBeforeMs > nowMs)
    throw new CheckFailure(`${CHAIN}${what} certificate is not yet valid`);
  if (cert.notAfterMs < nowMs) throw new CheckFailure(`${CHAIN}${what} certificate has expired`);
}

async function checkChain(
  vcek: X509Parts,
  roots: ProductRoots,
  product: SnpProductName,
  nowMs: number,
  vcekSignatureChecked: boolean,
): Promise<void> {
  if (roots.ark.signatureOid !== OID_RSASSA_PSS || !(await signedBy(roots.ark, roots.ark))) {
    throw new CheckFailure(`${CHAIN}the ${product} ARK is not a self-signed RSA-PSS certificate`);
  }
  if (roots.ask.signatureOid !== OID_RSASSA_PSS || !(await signedBy(roots.ask, roots.ark))) {
    throw new CheckFailure(`${CHAIN}the ${product} ASK is not signed by the ${product} ARK`);
  }
  if (
    vcek.signatureOid !== OID_RSASSA_PSS ||
    (!vcekSignatureChecked && !(await signedBy(vcek, roots.ask)))
  ) {
    throw new CheckFailure(`${CHAIN}the VCEK is not signed by the ${product} ASK`);
  }
  checkValidity(roots.ark, 'ARK', nowMs);
  checkValidity(roots.ask, 'ASK', nowMs);
  checkValidity(vcek, 'VCEK', nowMs);
}

async function checkReportSignature(
  report: Uint8Array,
  signedArea: number,
  vcek: X509Parts,
): Promise<void> {
  if (vcek.publicKeyOid !== OID_EC_PUBLIC_KEY || vcek.curveOid !== OID_SECP384R1) {
    throw new CheckFailure(`${CHAIN}the VCEK key is not an ECDSA P-384 key`);
  }
  // Web Crypto takes r || s, each 48 bytes big-endian.
  const raw = new Uint8Array(2 * P384_COMPONENT_SIZE);
  for (const [component, start] of [
    [0, SIGNATURE_OFFSET],
    [1, SIGNATURE_OFFSET + SIGNATURE_COMPONENT_SIZE],
  ] as const) {
    const little = report.subarray(start, start + SIGNATURE_COMPONENT_SIZE);
    if (little.subarray(P384_COMPONENT_SIZE).some((b) => b !== 0)) {
      throw new CheckFailure(`${CHAIN}report signature is malformed`);
    }
    for (let i = 0; i < P384_COMPONENT_SIZE; i += 1) {
      raw[component * P384_COMPONENT_SIZE + i] = little[P384_COMPONENT_SIZE - 1 - i]!;
    }
  }
  let ok = false;
  try {
    const key = await crypto.subtle.importKey(
      'spki',
      vcek.spki,
      { name: 'ECDSA', namedCurve: 'P-384' },
      false,
      ['verify'],
    );
    ok = await crypto.subtle.verify(
      { name: 'ECDSA', hash: 'SHA-384' },
      key,
      raw,
      new Uint8Array(report.subarray(0, signedArea)),
    );
  } catch {
    ok = false;
  }
  if (!ok) throw new CheckFailure(`${CHAIN}the report signature does not verify with the VCEK`);
}

export async function verifySnpReport(
  module: SnpReportModule,
  request: SnpCheckRequest,
  options: SnpCheckOptions = {},
): Promise<SnpCheckAnswer> {
  const nowMs = options.nowMs ?? Date.now();
  try {
    const vcekDer = decodeBase64Lenient(request.vcekDerB64);
    if (!vcekDer) throw new CheckFailure('vcek_der_b64: not base64');
    const report = reportFromQuote(request.quoteB64);
    const checked = module.check(report, request.rejectDebug);
    if (!checked.ok) throw new CheckFailure(checked.error);

    let vcek: X509Parts;
    try {
      vcek = parseX509(vcekDer);
    } catch (error) {
      throw new CheckFailure(`quote: VCEK parse: ${asMessage(error)}`);
    }
    // The product line: the CPUID line, or for older reports the line whose ASK signed this
    // VCEK (the last candidate when none did; the chain check then says why).
    let chosen: { product: SnpProductName; roots: ProductRoots } | null = null;
    let vcekSignatureChecked = false;
    for (const [index, product] of checked.products.entries()) {
      const loaded = productRoots(product, module, options.roots);
      const last = index + 1 === checked.products.length;
      if (last || (vcekSignatureChecked = await signedBy(vcek, loaded.ask))) {
        chosen = { product, roots: loaded };
        break;
      }
    }
    if (!chosen) throw new CheckFailure(`${CHAIN}no product line`);
    await checkChain(vcek, chosen.roots, chosen.product, nowMs, vcekSignatureChecked);
    await checkReportSignature(report, checked.signed_area, vcek);
    return {
      ok: true,
      productName: chosen.product,
      launchMeasurementHex: checked.measurement,
      reportDataHex: checked.report_data,
      chipIdHex: checked.chip_id,
      policyDebug: checked.policy_debug,
      guestSvn: checked.guest_svn,
      error: null,
    };
  } catch (error) {
    if (error instanceof CheckFailure) return snpCheckFailure(error.message);
    return snpCheckFailure(`quote: ${asMessage(error)}`);
  }
}
