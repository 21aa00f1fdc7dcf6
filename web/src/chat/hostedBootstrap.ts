// Readies the confidential route before anything is sent: the send's trust step for an engine
// (gateway platform, engine, maintenance retries), then the crypto port; on success the
// task-model slot is filled for that engine. The first-run introduction's engine check first
// picks the engine from the gateway's list; the model tasks outside a turn use the current one.
import type { KivCryptoPort } from '@/channel/kivCryptoPort';
import type { HostedBootstrapResult } from './ChatContext';
import { setTaskModelConfidentialDeps } from './hostedTaskModelSlot';
import {
  chosenOrFirstEngine,
  type ConfidentialEngine,
  type ConfidentialEngineSource,
} from './turn/confidentialEngine';

export { chosenOrFirstEngine };

export interface ConfidentialRouteEnvironment {
  source: ConfidentialEngineSource;
  cryptoPort: () => Promise<KivCryptoPort | null>;
  apiBase: string;
  kid: string;
  t: (key: string) => string;
}

export interface HostedBootstrapEnvironment extends ConfidentialRouteEnvironment {
  confidentialModeOn: boolean;
  /** The engine the user chose, if any; else the first offered one is taken. */
  chosenEngineId: string | null;
  chooseEngine: (engine: ConfidentialEngine, list: ConfidentialEngine[]) => void;
}

/** The trust step for `engine`, then the crypto port; fills the task-model slot on success. */
export async function readyConfidentialEngine(
  env: ConfidentialRouteEnvironment,
  engine: ConfidentialEngine,
  onRetryStatus: (status: string) => void,
): Promise<HostedBootstrapResult> {
  // The port loads while the trust step runs.
  const port = env.cryptoPort().catch(() => null);
  const trust = await env.source.ensureEngineTrustForSend(engine.engineId, {
    onRetryStatus,
    models: engine.models,
    t: env.t,
  });
  if (!trust.ok) return trust;
  const crypto = await port;
  if (!crypto) return { ok: false, message: env.t('alert.confidentialCryptoBody') };
  setTaskModelConfidentialDeps({
    apiBase: env.apiBase,
    engineId: engine.engineId,
    tlsClientCertSha256: '',
    kid: env.kid,
    crypto,
    engineModels: engine.models,
  });
  return { ok: true };
}

/** Readies the chosen engine (else the first) for the model tasks outside a turn, such as help answers. */
export async function prepareHostedTaskModel(
  env: ConfidentialRouteEnvironment,
  engines: readonly ConfidentialEngine[],
  chosenEngineId: string | null,
): Promise<boolean> {
  const engine = chosenOrFirstEngine(engines, chosenEngineId);
  if (!engine) return false;
  return (await readyConfidentialEngine(env, engine, () => undefined)).ok;
}

export async function bootstrapHostedConfidentialSession(
  env: HostedBootstrapEnvironment,
  onRetryStatus: (status: string) => void,
): Promise<HostedBootstrapResult> {
  if (!env.confidentialModeOn) return { ok: true };
  const engines = await env.source.listEngines().catch(() => [] as ConfidentialEngine[]);
  const engine = chosenOrFirstEngine(engines, env.chosenEngineId);
  if (!engine) return { ok: false, message: env.t('userIntro.noEngines') };
  env.chooseEngine(engine, engines);
  return readyConfidentialEngine(env, engine, onRetryStatus);
}
