// The SEV-SNP report reader of the attestation library, built to WebAssembly
// (libs/zentora-attest/wasm): parses a report, applies the guest-policy rules, names the
// product lines it may come from and holds AMD's built-in roots. The module has no JavaScript
// glue; this is its loader.

export type SnpProductName = 'Milan' | 'Genoa' | 'Turin';

export type SnpReportCheck =
  | {
      ok: true;
      products: SnpProductName[];
      measurement: string;
      report_data: string;
      chip_id: string;
      guest_svn: number;
      policy_debug: boolean;
      /** Bytes 0..signed_area are what the report signature covers. */
      signed_area: number;
    }
  | { ok: false; error: string };

export interface SnpReportModule {
  check(report: Uint8Array, rejectDebug: boolean): SnpReportCheck;
  /** The ARK or ASK certificate (PEM) the library has built in for a product line. */
  rootPem(product: SnpProductName, which: 'ark' | 'ask'): string;
}

const PRODUCT_NUMBERS: Record<SnpProductName, number> = { Milan: 0, Genoa: 1, Turin: 2 };

interface ModuleExports {
  memory: WebAssembly.Memory;
  _initialize(): void;
  snp_buffer(size: number): number;
  snp_check(size: number, rejectDebug: number): number;
  snp_root_pem(product: number, ask: number): number;
}

export async function instantiateSnpReportModule(
  wasm: BufferSource | WebAssembly.Module,
): Promise<SnpReportModule> {
  const imports = {
    env: { emscripten_notify_memory_growth: () => undefined },
    wasi_snapshot_preview1: {
      proc_exit: (code: number) => {
        throw new Error(`SEV-SNP report module stopped (${code})`);
      },
    },
  };
  const module = wasm instanceof WebAssembly.Module ? wasm : await WebAssembly.compile(wasm);
  const instance = await WebAssembly.instantiate(module, imports);
  const exports = instance.exports as unknown as ModuleExports;
  exports._initialize();
  const decoder = new TextDecoder();
  const textAt = (at: number) => {
    const memory = new Uint8Array(exports.memory.buffer);
    return decoder.decode(memory.subarray(at, memory.indexOf(0, at)));
  };
  return {
    check(report, rejectDebug) {
      const at = exports.snp_buffer(report.length);
      new Uint8Array(exports.memory.buffer, at, report.length).set(report);
      return JSON.parse(
        textAt(exports.snp_check(report.length, rejectDebug ? 1 : 0)),
      ) as SnpReportCheck;
    },
    rootPem(product, which) {
      return textAt(exports.snp_root_pem(PRODUCT_NUMBERS[product], which === 'ask' ? 1 : 0));
    },
  };
}
