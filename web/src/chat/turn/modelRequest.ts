// The turn's model request: on the confidential route one `streamConfidentialChat` call per
// request (or per tool round), on the local route one `streamLocalChat` call; the short
// task-model calls for titles and follow-ups on either route; and the model calls of an
// agent team.
import { resolveApiBase } from '@/gateway/apiBase';
import {
  completeConfidentialChat,
  envelopeKid,
  getKivCryptoPort,
  modelPenalties,
  resolveEnableThinking,
  streamConfidentialChat,
  type JsonValue,
  type ModelMessage,
} from '@/channel';
import { withAssistantMeta } from '../reply/assistantMeta';
import { inertModelText } from '../reply/modelText';
import { completeLocalTaskModel, streamLocalChat } from '../local/localChat';
import type { AppLocale, TranslationParams } from '@/locales/i18n';
import type { TranslationKey } from '@/locales/en';
import { progressStatusText } from '@/search/searchTexts';
import type { ModelRequest, TaskModelRequest } from './chatTurnRunner';
import { engineModelId } from './modelMessages';
import type { StreamRound as RoundAnswer } from '@/search/toolLoop';
import type { TeamModelPort } from '@/agents/agentTeamWorkers';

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
  /** The page's texts: the engine's status phases are shown in the user's words. */
  t?: (key: TranslationKey, params?: TranslationParams) => string;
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
  let shown = '';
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
    // The engine reports phases ("thinking", "streaming" …); the user reads them in words.
    onStatus: (status) => {
      const text = context.t ? progressStatusText(status, context.t) : null;
      if (text) input.onStatus(text);
    },
    onDelta: (text) => {
      shown = inertModelText(text);
      input.onDelta(shown);
    },
  });
  if (!result.transcriptVerified && shown.trim() !== '') {
    // A reply without the engine's signed transcript is shown and stored with the mark that
    // the engine did not verify it.
    input.onDelta(markNotVerifiedByEngine(shown));
  }
  return {
    text: inertModelText(result.text),
    finishReason: result.finishReason,
    toolCalls: result.toolCalls,
  };
}

export function markNotVerifiedByEngine(text: string): string {
  return withAssistantMeta(text, { notVerifiedByEngine: true });
}

export async function confidentialTaskModel(
  input: TaskModelRequest,
  engineId: string,
  context: ConfidentialRequestContext,
): Promise<string> {
  const crypto = await cryptoPort(context);
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), input.timeoutMs);
  input.signal?.addEventListener('abort', () => controller.abort(), { once: true });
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
      sampling: input.sampling,
      enableThinking: false,
      accountTier: context.accountTier,
      signal: controller.signal,
    });
  } finally {
    clearTimeout(timer);
  }
}

/** The model calls of an agent team over the confidential channel: the planner and plain
 * workers as non-streaming completions, the research worker's tool rounds and the synthesis
 * streamed. Every request carries the send id so the gateway meters one run. */
export function confidentialTeamPort(
  input: { engineId: string; model: string; sendId: string },
  context: ConfidentialRequestContext,
): TeamModelPort {
  const base = async () => ({
    apiBase: resolveApiBase(),
    engineId: input.engineId,
    tlsClientCertSha256: '',
    kid: envelopeKid(),
    model: engineModelId(input.model, context.engineModels),
    crypto: await cryptoPort(context),
    accountTier: context.accountTier,
    agentTeamsActive: true,
    agentTeamSendId: input.sendId,
  });
  return {
    complete: async (request) =>
      completeConfidentialChat({
        ...(await base()),
        messages: request.messages as ModelMessage[],
        conversationId: request.conversationId,
        maxTokens: request.maxTokens,
        enableThinking: false,
        signal: request.signal,
      }),
    streamToolRound: async (request) => {
      const result = await streamConfidentialChat({
        ...(await base()),
        messages: request.messages as ModelMessage[],
        conversationId: request.conversationId,
        maxTokens: request.maxTokens,
        enableThinking: false,
        tools: request.tools as unknown as JsonValue[],
        tool_choice: request.toolChoice,
        signal: request.signal,
      });
      return { text: result.text, finishReason: result.finishReason, toolCalls: result.toolCalls };
    },
    streamSynthesis: async (request) => {
      const result = await streamConfidentialChat({
        ...(await base()),
        messages: request.messages as ModelMessage[],
        conversationId: request.conversationId,
        signal: request.signal,
        onDelta: (text) => request.onDelta(inertModelText(text)),
      });
      return inertModelText(result.text);
    },
  };
}

export interface LocalRequestContext {
  baseUrl: string;
  provider: string;
  endpointKey: string;
  accountTier?: string;
  locale: AppLocale;
}

/** The turn's model request on the local route (one per request or tool round). */
export async function localModelRequest(
  input: ModelRequest,
  context: LocalRequestContext,
): Promise<RoundAnswer> {
  const hasTools = Boolean(input.tools && input.tools.length > 0);
  const result = await streamLocalChat({
    baseUrl: context.baseUrl,
    model: input.model,
    messages: input.messages,
    signal: input.signal,
    preferLocalOllama: true,
    modelProvider: context.provider,
    accountTier: context.accountTier,
    locale: context.locale,
    sampling: modelPenalties(input.model, input.degradedCount),
    enableThinking: resolveEnableThinking({
      hasTools,
      researchActive: input.researchActive,
      messages: input.messages,
    }),
    tools: input.tools,
    tool_choice: input.toolChoice,
    endpointKey: context.endpointKey,
    onDelta: (text) => input.onDelta(inertModelText(text)),
  });
  return {
    text: inertModelText(result.text),
    finishReason: result.finishReason,
    toolCalls: result.toolCalls,
  };
}

/** A short task-model call (title, follow-ups, rewording) on the local route. */
export async function localTaskModel(
  input: TaskModelRequest,
  context: Pick<LocalRequestContext, 'baseUrl' | 'provider'>,
): Promise<string> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), input.timeoutMs);
  input.signal?.addEventListener('abort', () => controller.abort(), { once: true });
  try {
    return await completeLocalTaskModel({
      baseUrl: context.baseUrl,
      model: input.model,
      messages: [
        ...(input.system ? [{ role: 'system', content: input.system }] : []),
        { role: 'user', content: input.user },
      ],
      conversationId: input.conversationId,
      maxTokens: input.maxTokens,
      sampling: input.sampling,
      preferLocalOllama: true,
      modelProvider: context.provider,
      signal: controller.signal,
    });
  } finally {
    clearTimeout(timer);
  }
}
