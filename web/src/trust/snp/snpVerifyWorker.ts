// The worker that runs the SEV-SNP check of a page without the desktop host, so that the chain
// and signature checks never hold up the page. It fetches the report reader module from the
// page's own origin once and keeps it.
/// <reference lib="webworker" />
import wasmUrl from '../../../generated/snp-report.wasm?url';
import { instantiateSnpReportModule, type SnpReportModule } from './snpReportModule';
import {
  snpCheckFailure,
  verifySnpReport,
  type SnpCheckAnswer,
  type SnpCheckRequest,
} from './snpVerify';

export type SnpWorkerMessage =
  { id: number; warm: true } | { id: number; request: SnpCheckRequest };
export type SnpWorkerReply =
  { id: number; ready: boolean; error?: string } | { id: number; answer: SnpCheckAnswer };

let loading: Promise<SnpReportModule> | undefined;

function reportModule(): Promise<SnpReportModule> {
  loading ??= fetch(wasmUrl)
    .then((response) => {
      if (!response.ok) throw new Error(`SEV-SNP report module: HTTP ${response.status}`);
      return response.arrayBuffer();
    })
    .then((bytes) => instantiateSnpReportModule(bytes))
    .catch((error: unknown) => {
      loading = undefined; // a later call tries again
      throw error;
    });
  return loading;
}

const scope = self as unknown as DedicatedWorkerGlobalScope;

scope.onmessage = async (event: MessageEvent<SnpWorkerMessage>) => {
  const message = event.data;
  if ('warm' in message) {
    try {
      await reportModule();
      scope.postMessage({ id: message.id, ready: true } satisfies SnpWorkerReply);
    } catch (error) {
      scope.postMessage({
        id: message.id,
        ready: false,
        error: String(error),
      } satisfies SnpWorkerReply);
    }
    return;
  }
  let answer: SnpCheckAnswer;
  try {
    answer = await verifySnpReport(await reportModule(), message.request);
  } catch (error) {
    answer = snpCheckFailure(
      `snp_verifier_unavailable: ${error instanceof Error ? error.message : String(error)}`,
    );
  }
  scope.postMessage({ id: message.id, answer } satisfies SnpWorkerReply);
};
