// What a confidential turn needs of the engine side of the chat state: the chosen engine and
// its models, and the trust step before a send. The default source reads the gateway's engine
// list and runs the confidential readiness step (platform, engine, maintenance retries), whose
// code loads with its first run; tests install their own with `setConfidentialEngineSource`.
import { resolveApiBase } from '@/gateway/apiBase';
import { fetchConfidentialEngines } from '@/trust/confidentialEngines';
import { TrustChecksUnavailableError } from '@/trust/loadTrustChecks';
import { firstUseModule } from '@/kit/firstUseComponent';
import { engineTrustGate } from '@/channel/engineTrustSeam';
import type { ConfidentialEngine } from '../models/engineList';
import { engineVerificationOf } from '../engineVerification';
import type { TrustStepResult } from './chatTurnRunner';

export type { ConfidentialEngine } from '../models/engineList';

/** The engine the chat's models chose, else the first offered one (also when the chosen one is gone). */
export function chosenOrFirstEngine(
  engines: readonly ConfidentialEngine[],
  chosenEngineId: string | null,
): ConfidentialEngine | undefined {
  return engines.find((e) => e.engineId === chosenEngineId) ?? engines[0];
}

export interface TrustStepOptions {
  onRetryStatus: (text: string) => void;
  models: string[];
  t: (key: string) => string;
}

export interface ConfidentialEngineSource {
  /** The engines the gateway offers now (refreshes the list). */
  listEngines(): Promise<ConfidentialEngine[]>;
  isEngineTrustReady(engineId: string): boolean;
  ensureEngineTrustForSend(engineId: string, options: TrustStepOptions): Promise<TrustStepResult>;
}

const readiness = firstUseModule(() => import('@/trust/confidentialReadiness'));

const gatewaySource: ConfidentialEngineSource = {
  async listEngines() {
    // The catalog reader comes with the model lists' code, not with the first screen.
    const [list, { readEngineList }] = await Promise.all([
      fetchConfidentialEngines(resolveApiBase()),
      import('../models/engineList'),
    ]);
    return readEngineList(list);
  },
  isEngineTrustReady(engineId) {
    return engineTrustGate().loadVerifiedEngineTrust(engineId) !== null;
  },
  async ensureEngineTrustForSend(engineId, options) {
    // The gateway platform first, then the engine (verified when nothing is stored, then made
    // fresh through the gate), retried through announced maintenance; the trust screens follow
    // the check. Sealing asks the gate once more. A confirmed engine carries what its stored
    // summary says was verified, for the reply's record.
    // (A readiness step whose code cannot load fails the send, as a failed check does.)
    const result = await readiness
      .load()
      .then(
        (checks) =>
          checks.ensureEngineTrustForSend(engineId, { onRetryStatus: options.onRetryStatus }),
        readinessUnavailable,
      );
    if (!result.ok) return result;
    const verification = engineVerificationOf(engineTrustGate().loadVerifiedEngineTrust(engineId));
    return verification ? { ok: true, verification } : result;
  },
};

function readinessUnavailable(error: unknown): TrustStepResult {
  return { ok: false, message: new TrustChecksUnavailableError(error).message };
}

let currentSource: ConfidentialEngineSource = gatewaySource;

export function setConfidentialEngineSource(source: ConfidentialEngineSource | null): void {
  currentSource = source ?? gatewaySource;
}

export function confidentialEngineSource(): ConfidentialEngineSource {
  return currentSource;
}
