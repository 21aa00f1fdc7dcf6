// The turn's model request on the confidential route: one `streamConfidentialChat` call per
// request (or per tool round), and the short task-model calls for titles and follow-ups.
import { resolveApiBase } from '@/gateway/apiBase';
import { completeConfidentialChat, streamConfidentialChat } from '../confidentialChat';
import { getKivCryptoPort } from '../kivCryptoPort';
import { envelopeKid } from '../kivBuildSettings';
import { modelPenalties } from '../kivChatRequest';
import type { ModelRequest, TaskModelRequest } from './chatTurnRunner';
import { engineModelId } from './modelMessages';
import type { StreamRound as RoundAnswer } from '@/search/toolLoop';

export class CryptoBridgeUnavailableError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'CryptoBridgeUnavailableError';
  }
}

export interface ConfidentialRequestContext {
  engineModels: string[];
  accountTier?: string;
  cryptoUnavailableText: string;
}

async function cryptoPort(context: ConfidentialRequestContext) {
  const port = await getKivCryptoPort();
  if (!port) throw new CryptoBridgeUnavailableError(context.cryptoUnavailableText);
  return port;
}

export async function confidentialModelRequest(
  input: ModelRequest,
  context: ConfidentialRequestContext,
): Promise<RoundAnswer> {
  const crypto = await cryptoPort(context);
  const model = engineModelId(input.model, context.engineModels);
  const result = await streamConfidentialChat({
    apiBase: resolveApiBase(),
    engineId: input.engineId ?? '',
    tlsClientCertSha256: '',
    kid: envelopeKid(),
    model,
    messages: input.messages,
    conversationId: input.conversationId,
    crypto,
    sampling: modelPenalties(model, input.degradedCount),
    researchActive: input.researchActive,
    accountTier: context.accountTier,
    tools: input.tools,
    tool_choice: input.toolChoice,
    signal: input.signal,
    onPhase: input.onPhase,
    onStatus: (status) => input.onStatus(status.detail ?? status.phase),
    onDelta: input.onDelta,
  });
  return { text: result.text, finishReason: result.finishReason, toolCalls: result.toolCalls };
}

export async function confidentialTaskModel(
  input: TaskModelRequest,
  engineId: string,
  context: ConfidentialRequestContext,
): Promise<string> {
  const crypto = await cryptoPort(context);
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), input.timeoutMs);
  try {
    return await completeConfidentialChat({
      apiBase: resolveApiBase(),
      engineId,
      tlsClientCertSha256: '',
      kid: envelopeKid(),
      model: engineModelId(input.model, context.engineModels),
      messages: [
        ...(input.system ? [{ role: 'system', content: input.system }] : []),
        { role: 'user', content: input.user },
      ],
      conversationId: input.conversationId,
      crypto,
      maxTokens: input.maxTokens,
      enableThinking: false,
      accountTier: context.accountTier,
      signal: controller.signal,
    });
  } finally {
    clearTimeout(timer);
  }
}
