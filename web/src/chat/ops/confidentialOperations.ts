// The confidential route outside a send: readying the chosen engine (the first-run check, the
// model tasks outside a turn such as help answers) and the folder filing's model completions.
import { logFailure } from '@/diagnostics/failureLog';
import { resolveApiBase } from '@/gateway/apiBase';
import { selectConfidentialEngine } from '@/trust/confidentialTrustState';
import type { HostedBootstrapResult } from '../ChatContext';
import {
  bootstrapHostedConfidentialSession as bootstrapConfidentialRoute,
  prepareHostedTaskModel as prepareConfidentialTaskModel,
  type ConfidentialRouteEnvironment,
} from '../hostedBootstrap';
import { envelopeKid } from '@/channel/kivBuildSettings';
import { getKivCryptoPort } from '@/channel/kivCryptoPort';
import { chosenOrFirstEngine, confidentialEngineSource } from '../turn/confidentialEngine';
import { sendPathCode } from '../turn/sendPathOnFirstUse';
import type { ChatPorts } from './chatPorts';
import { completeTask } from './turnEnvironment';

const FOLDER_TASK_TIMEOUT_MS = 45_000;

function confidentialRoute(ports: ChatPorts): ConfidentialRouteEnvironment {
  return {
    source: confidentialEngineSource(),
    cryptoPort: getKivCryptoPort,
    apiBase: resolveApiBase(),
    kid: envelopeKid(),
    t: (key) => ports.t(key),
  };
}

/** Readies the chosen engine (else the first offered one) when the confidential mode is on. */
export function bootstrapHostedConfidentialSession(
  ports: ChatPorts,
  confidentialModeOn: boolean,
  onRetryStatus: (status: string) => void,
): Promise<HostedBootstrapResult> {
  const { chatModels, engines } = ports;
  return bootstrapConfidentialRoute(
    {
      ...confidentialRoute(ports),
      confidentialModeOn,
      chosenEngineId: chatModels.effectiveEngine(),
      chooseEngine: (engine, list) => {
        // Without a chosen model the turn sends to the first engine of the list.
        engines.current = [engine, ...list.filter((e) => e !== engine)];
        chatModels.setEngines(engines.current);
        selectConfidentialEngine(engine.engineId);
      },
    },
    onRetryStatus,
  );
}

/** Readies the engine the model tasks outside a turn (help answers) go to. */
export async function prepareHostedTaskModel(ports: ChatPorts): Promise<boolean> {
  const { engines } = ports;
  try {
    if (engines.current.length === 0)
      engines.current = await confidentialEngineSource().listEngines();
    return await prepareConfidentialTaskModel(
      confidentialRoute(ports),
      engines.current,
      ports.chatModels.effectiveEngine(),
    );
  } catch (error) {
    logFailure('preparing the task model failed', error);
    return false;
  }
}

/** A folder-filing completion (Auto-organize, after a reply, refine) by the chat's task model. */
export async function completeFolderTask(
  ports: ChatPorts,
  prompt: string,
  conversationId: string,
  signal?: AbortSignal,
): Promise<string> {
  const { chatModels } = ports;
  const model = chatModels.effectiveTaskModel();
  if (!model) throw new Error('no task model');
  const request = {
    model,
    conversationId,
    user: prompt,
    timeoutMs: FOLDER_TASK_TIMEOUT_MS,
    signal,
  };
  if (chatModels.localTarget() !== null)
    return completeTask(ports, await sendPathCode.load(), request);
  const engine = chosenOrFirstEngine(ports.engines.current, chatModels.effectiveEngine());
  if (!engine) throw new Error('no engine');
  // The chat's text goes to the engine only once its trust is verified, as for a send.
  const source = confidentialEngineSource();
  if (!source.isEngineTrustReady(engine.engineId)) {
    const trust = await source.ensureEngineTrustForSend(engine.engineId, {
      onRetryStatus: () => undefined,
      models: engine.models,
      t: (key: string) => ports.t(key),
    });
    if (!trust.ok) throw new Error(trust.message);
  }
  return completeTask(ports, await sendPathCode.load(), request);
}
