// The SEV-SNP report of an engine is verified on this machine against AMD's certificate chain,
// with the VCEK certificate that comes with the quote; the gateway's own verdict is never relied
// on. Inside the desktop shell the host does it (`desktop_verify_snp_with_collateral`); in a
// plain browser the page's own verifier does, in a worker (the attestation library's report
// reader built to WebAssembly, the chain and signature on Web Crypto). Also here: the launch
// digest of an SNP quote, in the canonical form the golden digests use.
import { describeInvokeError, invoke } from '@/shell/hostBridge';
import { isDesktopShell } from '@/shell/platform';
import type { SnpCollateralResult } from './snpCollateralResult';
import { decodeSnpQuoteWrapper } from './snpQuoteWrapper';
import { bytesToHex, decodeBase64Lenient, sha256, utf8 } from './trustBytes';

export type { SnpCollateralResult } from './snpCollateralResult';

export type LocalSnpVerdict =
  | {
      status: 'verified';
      productName: string;
      launchMeasurementHex: string;
      reportDataHex: string;
      chipIdHex: string;
      policyDebug: boolean;
      guestSvn: number;
    }
  | { status: 'failed'; error: string }
  | { status: 'unavailable'; reason: string };

export interface LocalSnpRequest {
  quoteB64: string;
  vcekDerB64: string;
  rejectDebug?: boolean;
}

export function verdictFromCollateralResult(result: SnpCollateralResult): LocalSnpVerdict {
  if (result.ok) {
    return {
      status: 'verified',
      productName: result.productName,
      launchMeasurementHex: result.launchMeasurementHex,
      reportDataHex: result.reportDataHex,
      chipIdHex: result.chipIdHex,
      policyDebug: result.policyDebug,
      guestSvn: result.guestSvn,
    };
  }
  const error = (result.error ?? '').trim();
  return { status: 'failed', error: error === '' ? 'snp_collateral_verify_failed' : error };
}

export async function verifySnpWithCollateralLocally(
  request: LocalSnpRequest,
): Promise<LocalSnpVerdict> {
  if (request.quoteB64.trim() === '' || request.vcekDerB64.trim() === '') {
    return { status: 'unavailable', reason: 'missing_quote_or_vcek' };
  }
  if (!isDesktopShell()) return verifySnpInBrowser(request);
  try {
    const result = await invoke<SnpCollateralResult>('desktop_verify_snp_with_collateral', {
      quoteB64: request.quoteB64,
      vcekDerB64: request.vcekDerB64,
      rejectDebug: request.rejectDebug ?? true,
    });
    return verdictFromCollateralResult(result);
  } catch (error) {
    return { status: 'failed', error: describeInvokeError(error) };
  }
}

/** A check in the browser that has not answered by then is reported as unavailable. */
export const SNP_VERIFY_TIMEOUT_MS = 3000;

export interface BrowserSnpOptions {
  /** The verifier ready (default: loaded in its worker with retries). */
  load?: () => Promise<boolean>;
  check?: (request: Required<LocalSnpRequest>) => Promise<SnpCollateralResult>;
  /** Resolves when the check has taken too long (default: after the time-out). */
  timeout?: () => Promise<void>;
}

const inFlight = new Map<string, Promise<LocalSnpVerdict>>();

/** Identical checks in flight (same quote, VCEK and debug rule) share one answer. */
export function verifySnpInBrowser(
  request: LocalSnpRequest,
  options: BrowserSnpOptions = {},
): Promise<LocalSnpVerdict> {
  const full = { ...request, rejectDebug: request.rejectDebug ?? true };
  const key = `${full.quoteB64}\0${full.vcekDerB64}\0${full.rejectDebug ? '1' : '0'}`;
  const running = inFlight.get(key);
  if (running) return running;
  const verdict = runBrowserCheck(full, options).finally(() => inFlight.delete(key));
  inFlight.set(key, verdict);
  return verdict;
}

async function runBrowserCheck(
  request: Required<LocalSnpRequest>,
  options: BrowserSnpOptions,
): Promise<LocalSnpVerdict> {
  if (typeof WebAssembly === 'undefined' || (!options.load && typeof Worker === 'undefined')) {
    return { status: 'unavailable', reason: 'wasm_snp_verify_load_failed' };
  }
  let client: typeof import('./snp/snpWorkerClient') | null = null;
  let ready: boolean;
  try {
    if (!options.load || !options.check) client = await import('./snp/snpWorkerClient');
    ready = await (options.load ?? (() => client!.loadSnpVerifier()))();
  } catch {
    return { status: 'unavailable', reason: 'wasm_snp_verify_load_failed' };
  }
  if (!ready) return { status: 'unavailable', reason: 'wasm_snp_verify_not_shipped' };
  const check = options.check ?? ((r) => client!.verifySnpInWorker(r));
  const timedOut = (options.timeout ?? (() => wait(SNP_VERIFY_TIMEOUT_MS)))().then(
    (): LocalSnpVerdict => ({ status: 'unavailable', reason: 'wasm_snp_verify_timeout' }),
  );
  const checked = check(request).then(
    (result): LocalSnpVerdict =>
      // The worker lost its module between the load and the check: not a verdict on the report.
      !result.ok && (result.error ?? '').startsWith('snp_verifier_unavailable')
        ? { status: 'unavailable', reason: 'wasm_snp_verify_load_failed' }
        : verdictFromCollateralResult(result),
    (error: unknown): LocalSnpVerdict => ({
      status: 'failed',
      error: error instanceof Error ? error.message : String(error),
    }),
  );
  return Promise.race([checked, timedOut]);
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// ---- Launch digest ----

export const SNP_MEASUREMENT_OFFSET = 144;
export const SNP_MEASUREMENT_LENGTH = 48;

export function snpReportFromQuote(quote: string): Uint8Array<ArrayBuffer> | null {
  const wrapper = decodeSnpQuoteWrapper(quote);
  if (!wrapper) return null;
  return decodeBase64Lenient(wrapper.report_b64);
}

export function measurementFromSnpReport(report: Uint8Array): Uint8Array | null {
  if (report.length < SNP_MEASUREMENT_OFFSET + SNP_MEASUREMENT_LENGTH) return null;
  return report.subarray(SNP_MEASUREMENT_OFFSET, SNP_MEASUREMENT_OFFSET + SNP_MEASUREMENT_LENGTH);
}

/** SHA-256 of the trimmed, lower-cased hex text, as 64 lower-case hex digits. */
export async function challengeCanonicalLaunchDigest(hex: string): Promise<string> {
  return bytesToHex(await sha256(utf8.encode(hex.trim().toLowerCase())));
}

export async function launchDigestFromSnpQuote(quote: string): Promise<string | null> {
  const report = snpReportFromQuote(quote);
  const measurement = report ? measurementFromSnpReport(report) : null;
  return measurement ? challengeCanonicalLaunchDigest(bytesToHex(measurement)) : null;
}
