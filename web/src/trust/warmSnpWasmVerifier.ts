// Starts the page's SEV-SNP verifier (its worker and WebAssembly module) ahead of the first
// check, outside the desktop shell whose host does the check itself.
import { isDesktopShell } from '@/shell/platform';

export function warmSnpWasmVerifier(): void {
  if (isDesktopShell() || typeof Worker === 'undefined') return;
  void import('./snp/snpWorkerClient')
    .then(({ loadSnpVerifier }) => loadSnpVerifier())
    .catch(() => undefined);
}
