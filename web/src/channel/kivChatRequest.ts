// The sealed chat request: the OpenAI-style payload, its clear meta, the addresses and
// headers of the POST, and the inputs the payload takes from settings (thinking, output
// limit, model penalties).
import type { EngineTrustBundle } from './engineTrustSeam';
import type { KivCryptoPort } from './kivCryptoPort';
import type { Envelope, JsonObject, JsonValue } from './kivEnvelope';
import type { KivStatusLine } from './kivStreamConsumer';
import { gatewayBaseOf, kivRequestSession, v1Base } from './kivRequestSession';
import { isGemma4Model } from '@/chat/models/modelFamilies';

export interface ModelMessage {
  role: string;
  content: string | JsonValue[];
  tool_calls?: JsonValue;
  tool_call_id?: string;
  name?: string;
  images?: { base64: string; mediaType?: string }[];
}

export interface SamplingOptions {
  frequencyPenalty?: number;
  presencePenalty?: number;
}

export type KivPhase = 'encrypting' | 'reverifying_epoch' | 'sending';

export interface ConfidentialChatOptions {
  apiBase: string;
  engineId: string;
  tlsClientCertSha256: string;
  kid: string;
  model: string;
  messages: ModelMessage[];
  conversationId: string;
  crypto: KivCryptoPort;
  sampling?: SamplingOptions;
  maxTokens?: number | null;
  enableThinking?: boolean;
  researchActive?: boolean;
  agentTeamsActive?: boolean;
  accountTier?: string;
  tools?: JsonValue[];
  tool_choice?: JsonValue;
  agentTeamSendId?: string;
  signal?: AbortSignal;
  onPhase?: (phase: KivPhase) => void;
  onStatus?: (status: KivStatusLine) => void;
  onDelta?: (text: string) => void;
}

export const NUM_PREDICT_KEY = 'quorvel.chat.numPredict';
export const ENABLE_THINKING_KEY = 'quorvel.chat.enableThinking';

function readStorage(key: string): string | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function kivChatUrl(apiBase: string): string {
  return `${v1Base(apiBase)}/kiv/chat/completions`;
}

export function defaultMaxTokens(accountTier: string | undefined): number {
  const stored = Number(readStorage(NUM_PREDICT_KEY));
  if (Number.isFinite(stored) && stored > 0)
    return Math.min(32_768, Math.max(256, Math.floor(stored)));
  return accountTier === 'pro' || accountTier === 'pro_plus' ? 16_384 : 8_192;
}

const GREETING = new RegExp(
  '^(?:hi|hiya|hello|hey|yo|howdy|sup|good\\s+morning|good\\s+afternoon|good\\s+evening|good\\s+day|你好|您好|嗨|哈喽|早上好|上午好|下午好|晚上好|晚安|早)' +
    '(?:\\s*there)?[\\s,.!?…。！？~～\'"‘’“”]*' +
    '(?:\\u{1F44B}|\\u{1F64F}|\\u{1F60A}|\\u{1F642}|\\u{1F600}|\\u{1F601}|\\u{1F604}|[\\s,.!?…。！？~～\'"‘’“”])*$',
  'iu',
);

export function isGreeting(text: string): boolean {
  const trimmed = text.trim();
  return [...trimmed].length <= 48 && GREETING.test(trimmed);
}

function latestUserText(messages: ModelMessage[]): string {
  for (let i = messages.length - 1; i >= 0; i -= 1) {
    const message = messages[i]!;
    if (message.role !== 'user') continue;
    if (typeof message.content === 'string') return message.content;
    return message.content
      .filter((part): part is { type: string; text: string } =>
        Boolean(part && typeof part === 'object' && (part as { type?: unknown }).type === 'text'),
      )
      .map((part) => part.text)
      .join('\n');
  }
  return '';
}

export function resolveEnableThinking(options: {
  hasTools: boolean;
  agentTeamsActive?: boolean;
  enableThinking?: boolean;
  researchActive?: boolean;
  messages: ModelMessage[];
}): boolean {
  if (options.hasTools || options.agentTeamsActive) return false;
  let on: boolean;
  if (options.enableThinking !== undefined) on = options.enableThinking;
  else {
    const mode = (readStorage(ENABLE_THINKING_KEY) ?? '').trim().toLowerCase();
    if (mode === '1' || mode === 'true' || mode === 'on') on = true;
    else if (mode === '0' || mode === 'false' || mode === 'off') on = false;
    else on = Boolean(options.researchActive);
  }
  if (on && isGreeting(latestUserText(options.messages))) return false;
  return on;
}

/** The penalties for a chat with `degraded` repetition-looped replies (none below one). */
export function modelPenalties(modelId: string, degraded: number): SamplingOptions | undefined {
  if (!isGemma4Model(modelId) || degraded < 1) return undefined;
  return { frequencyPenalty: Math.min(0.4 + 0.15 * (degraded - 1), 1), presencePenalty: 0.15 };
}

function clampPenalty(value: number): number {
  if (!Number.isFinite(value)) return 0;
  return Math.min(2, Math.max(0, value));
}

export function toWireMessage(message: ModelMessage): JsonObject {
  let content: JsonValue = message.content as JsonValue;
  if (message.images && message.images.length > 0) {
    const text = typeof message.content === 'string' ? message.content : latestUserText([message]);
    const parts: JsonValue[] = [];
    if (text.trim() !== '') parts.push({ type: 'text', text });
    for (const image of message.images) {
      parts.push({
        type: 'image_url',
        image_url: { url: `data:${image.mediaType ?? 'image/jpeg'};base64,${image.base64}` },
      });
    }
    content = parts;
  }
  const wire: JsonObject = { role: message.role, content };
  if (message.tool_calls !== undefined) wire.tool_calls = message.tool_calls;
  if (message.tool_call_id !== undefined) wire.tool_call_id = message.tool_call_id;
  if (message.name !== undefined) wire.name = message.name;
  return wire;
}

export function buildKivChatPayload(options: ConfidentialChatOptions): JsonObject {
  const payload: JsonObject = {
    model: options.model,
    messages: options.messages.map(toWireMessage),
  };
  const hasTools = Boolean(options.tools && options.tools.length > 0);
  if (hasTools) {
    payload.tools = options.tools!;
    payload.tool_choice = options.tool_choice ?? 'auto';
  }
  if (options.maxTokens !== undefined) {
    if (options.maxTokens !== null) payload.max_tokens = options.maxTokens;
  } else {
    payload.max_tokens = defaultMaxTokens(options.accountTier);
  }
  if (options.sampling?.frequencyPenalty !== undefined) {
    payload.frequency_penalty = clampPenalty(options.sampling.frequencyPenalty);
  }
  if (options.sampling?.presencePenalty !== undefined) {
    payload.presence_penalty = clampPenalty(options.sampling.presencePenalty);
  }
  payload.enable_thinking = resolveEnableThinking({
    hasTools,
    agentTeamsActive: options.agentTeamsActive,
    enableThinking: options.enableThinking,
    researchActive: options.researchActive,
    messages: options.messages,
  });
  return payload;
}

export function buildKivChatMeta(options: ConfidentialChatOptions): JsonObject {
  const meta: JsonObject = { conversation_id: options.conversationId, model: options.model };
  const sendId = options.agentTeamSendId?.trim();
  if (sendId) meta.agent_team_send_id = options.agentTeamSendId!;
  return meta;
}

export interface BuiltKivChatRequest {
  url: string;
  headers: Record<string, string>;
  body: string;
  clientSession: number;
  requestEnvelope: Envelope;
  /** The verified bundle the request was sealed to, whose keys check the reply. */
  sealedTo: EngineTrustBundle;
  gatewayBase: string;
}

export async function buildKivChatRequest(
  options: ConfidentialChatOptions & { forceTrustRefresh: boolean },
): Promise<BuiltKivChatRequest> {
  const url = kivChatUrl(options.apiBase);
  const payload = buildKivChatPayload(options);
  options.onPhase?.(options.forceTrustRefresh ? 'reverifying_epoch' : 'encrypting');
  const meta = buildKivChatMeta(options);
  const gatewayBase = gatewayBaseOf(options.apiBase);
  const sealed = await options.crypto.encryptRequest({
    gatewayBaseUrl: gatewayBase,
    engineId: options.engineId,
    tlsClientCertSha256: options.tlsClientCertSha256,
    kid: options.kid,
    payload,
    meta,
    forceTrustRefresh: options.forceTrustRefresh,
  });
  let headers: Record<string, string>;
  try {
    headers = {
      'Content-Type': 'application/kiv+json',
      ...kivRequestSession().clientVersionHeaders(),
    };
    const token = await kivRequestSession().accessToken();
    if (token) headers.Authorization = `Bearer ${token}`;
    const csrf = kivRequestSession().csrfToken();
    if (csrf) headers['X-CSRF-Token'] = csrf;
  } catch (error) {
    await options.crypto.freeSession(sealed.clientSession).catch(() => undefined);
    throw error;
  }
  options.onPhase?.('sending');
  return {
    url,
    headers,
    body: JSON.stringify(sealed.envelope),
    clientSession: sealed.clientSession,
    requestEnvelope: sealed.requestEnvelope,
    sealedTo: sealed.sealedTo,
    gatewayBase,
  };
}
