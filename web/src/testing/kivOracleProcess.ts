// Test support: the engine side of the envelope protocol (tools/kiv-oracle, an implementation
// independent of the page's) in a child process, called over its line protocol.
import { spawn } from 'node:child_process';
import { resolve } from 'node:path';
import { createInterface } from 'node:readline';

export interface KivOracleProcess {
  call<T>(op: string, params?: Record<string, unknown>): Promise<T>;
  close(): void;
}

// Tests run from the page's folder; the oracle sits beside it.
const oracleMain = resolve(process.cwd(), '../tools/kiv-oracle/main.js');

export function startKivOracle(): KivOracleProcess {
  const child = spawn(process.execPath, [oracleMain, 'serve'], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const waiting = new Map<number, { resolve: (v: unknown) => void; reject: (e: Error) => void }>();
  let nextId = 1;
  createInterface({ input: child.stdout }).on('line', (line) => {
    const answer = JSON.parse(line) as {
      id: number;
      ok: boolean;
      result?: unknown;
      error?: string;
    };
    const pending = waiting.get(answer.id);
    waiting.delete(answer.id);
    if (answer.ok) pending?.resolve(answer.result);
    else pending?.reject(new Error(answer.error));
  });
  child.on('exit', () => {
    for (const pending of waiting.values()) pending.reject(new Error('kiv-oracle exited'));
    waiting.clear();
  });
  return {
    call<T>(op: string, params: Record<string, unknown> = {}) {
      const id = nextId++;
      return new Promise<T>((resolveCall, reject) => {
        waiting.set(id, { resolve: (v) => resolveCall(v as T), reject });
        child.stdin.write(`${JSON.stringify({ id, op, ...params })}\n`);
      });
    },
    close: () => child.stdin.end(),
  };
}
