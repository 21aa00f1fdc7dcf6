// Small model tasks (titles, follow-up questions, summaries, help answers) run against the
// hosted gateway as confidential chat requests to the chosen engine. The chat provider fills
// their slot (`hostedTaskModelSlot`) whenever the confidential route is ready and empties it
// when it is not. The confidential channel's code loads with the first task.
import { usesHostedApi } from '@/gateway/apiBase';
import type { ModelMessage, SamplingOptions } from '@/channel/kivChatRequest';
import { taskModelConfidentialDeps, type TaskModelConfidentialDeps } from './hostedTaskModelSlot';

export {
  setTaskModelConfidentialDeps,
  type TaskModelConfidentialDeps,
} from './hostedTaskModelSlot';

export const TASK_MODEL_MAX_TOKENS = 512;
export const MODEL_SUFFIX = '@quorvel';

let hostedApiCheck: () => boolean = usesHostedApi;

/** Tests only: replaces the hosted-API check. */
export function setUsesHostedApiCheckForTests(check: (() => boolean) | null): void {
  hostedApiCheck = check ?? usesHostedApi;
}

export function suffixedModelName(name: string): string {
  const trimmed = name.trim();
  if (trimmed === '') return `unknown${MODEL_SUFFIX}`;
  return trimmed.includes('@') ? trimmed : trimmed + MODEL_SUFFIX;
}

export function resolveTaskModelName(model: string, engineModels: string[] | undefined): string {
  const wanted = suffixedModelName(model);
  const models = engineModels ?? [];
  if (models.length === 0) return wanted;
  const bare = model.trim();
  const match = models.find((candidate) => {
    const suffixed = suffixedModelName(candidate);
    return (
      suffixed === wanted ||
      candidate.split('@')[0] === bare ||
      candidate === wanted ||
      candidate === bare
    );
  });
  return suffixedModelName(match ?? models[0]!);
}

export interface HostedTaskRequest {
  model: string;
  messages: ModelMessage[];
  signal?: AbortSignal;
  conversationId?: string;
  maxTokens?: number;
  sampling?: SamplingOptions;
  preferLocalOllama?: boolean;
}

function availableDeps(request: HostedTaskRequest): TaskModelConfidentialDeps | null {
  if (request.preferLocalOllama || !hostedApiCheck()) return null;
  const deps = taskModelConfidentialDeps();
  if (!deps || deps.engineId.trim() === '') return null;
  return deps;
}

function taskOptions(deps: TaskModelConfidentialDeps, request: HostedTaskRequest) {
  const conversationId = request.conversationId?.trim() || `task:${crypto.randomUUID()}`;
  return {
    apiBase: deps.apiBase,
    engineId: deps.engineId,
    tlsClientCertSha256: deps.tlsClientCertSha256,
    kid: deps.kid,
    crypto: deps.crypto,
    model: resolveTaskModelName(request.model, deps.engineModels),
    messages: request.messages,
    conversationId,
    signal: request.signal,
    maxTokens: request.maxTokens ?? TASK_MODEL_MAX_TOKENS,
    sampling: request.sampling,
    enableThinking: false,
  };
}

export async function completeHostedTaskModelViaKiv(
  request: HostedTaskRequest,
): Promise<string | null> {
  const deps = availableDeps(request);
  if (!deps) return null;
  const { completeConfidentialChat } = await import('@/channel/confidentialChat');
  return completeConfidentialChat(taskOptions(deps, request));
}

export async function streamHostedTaskModelViaKiv(
  request: HostedTaskRequest & { onDelta: (text: string) => void },
): Promise<boolean> {
  const deps = availableDeps(request);
  if (!deps) return false;
  const { streamConfidentialChat } = await import('@/channel/confidentialChat');
  await streamConfidentialChat({ ...taskOptions(deps, request), onDelta: request.onDelta });
  return true;
}
