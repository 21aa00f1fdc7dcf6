// Whether a model takes images: the catalog, the name rules, what an Ollama server says when
// asked, and what a refused request taught us (remembered for a day per endpoint and model);
// and the one question the turn asks before it sends pictures.
import { readLocalSetting, writeLocalSetting } from '@/settings/localSettingStorage';
import { localHttp } from '../local/localHttp';
import {
  addHeuristicTools,
  addHeuristicVision,
  buildModelCatalog,
  catalogEntry,
  declaredWithout,
  firstVisionModel,
  looksVisionCapable,
  type ModelCapability,
  type ModelCatalog,
} from './modelCatalog';

export type VisionVerdict = 'yes' | 'no' | 'unknown';
export type VisionSource = 'catalog' | 'heuristic' | 'learned' | 'probe' | 'default';

export interface VisionSupport {
  support: VisionVerdict;
  source: VisionSource;
}

export const CAPABILITY_CACHE_KEY = 'quorvel.model-capability-cache.v1';
export const CAPABILITY_CACHE_TTL_MS = 86_400_000;

interface CachedVerdict extends VisionSupport {
  fetchedAt: number;
}

let clock: () => number = () => Date.now();

/** Tests only: the clock of the capability cache. */
export function setCapabilityClockForTests(now: (() => number) | null): void {
  clock = now ?? (() => Date.now());
}

function cacheKey(endpointId: string, modelId: string): string {
  return `${endpointId.trim()}\u0000${modelId.trim()}`;
}

function readCache(): Record<string, unknown> {
  const raw = readLocalSetting(CAPABILITY_CACHE_KEY);
  if (raw === null) return {};
  try {
    const value: unknown = JSON.parse(raw);
    return value && typeof value === 'object' && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : {};
  } catch {
    return {};
  }
}

function cachedVerdict(endpointId: string, modelId: string): CachedVerdict | null {
  const entry = readCache()[cacheKey(endpointId, modelId)];
  if (!entry || typeof entry !== 'object') return null;
  const { support, source, fetchedAt } = entry as Record<string, unknown>;
  if (support !== 'yes' && support !== 'no' && support !== 'unknown') return null;
  if (typeof fetchedAt !== 'number' || clock() - fetchedAt > CAPABILITY_CACHE_TTL_MS) return null;
  return { support, source: (source as VisionSource) ?? 'learned', fetchedAt };
}

function writeVerdict(endpointId: string, modelId: string, verdict: CachedVerdict): void {
  const cache = readCache();
  cache[cacheKey(endpointId, modelId)] = verdict;
  writeLocalSetting(CAPABILITY_CACHE_KEY, JSON.stringify(cache));
}

export function learnNoVision(endpointId: string, modelId: string): void {
  writeVerdict(endpointId, modelId, { support: 'no', source: 'learned', fetchedAt: clock() });
}

export function isVisionRejection(status: number, text: string): boolean {
  if (status !== 400 && status !== 422) return false;
  const lower = text.toLowerCase();
  return (
    lower.includes('multimodal') ||
    (lower.includes('image') && lower.includes('not support')) ||
    (lower.includes('vision') && lower.includes('not support')) ||
    lower.includes('does not support image') ||
    (lower.includes('unknown field') && lower.includes('images'))
  );
}

export function resolveVisionSupport(input: {
  endpointId: string;
  modelId: string;
  catalog: ModelCatalog;
}): VisionSupport {
  const entry = catalogEntry(input.catalog, input.modelId);
  if (entry?.capabilities.includes('vision')) return { support: 'yes', source: 'catalog' };
  if (looksVisionCapable(input.modelId)) return { support: 'yes', source: 'heuristic' };
  const cached = cachedVerdict(input.endpointId, input.modelId);
  if (cached && cached.support !== 'unknown')
    return { support: cached.support, source: cached.source };
  if (entry && entry.capabilities.length > 0) return { support: 'no', source: 'catalog' };
  return { support: 'unknown', source: 'default' };
}

export function modelAcceptsImages(
  endpointId: string,
  modelId: string,
  catalog: ModelCatalog,
): boolean {
  const { support } = resolveVisionSupport({ endpointId, modelId, catalog });
  if (support === 'yes' || support === 'unknown') return true;
  return looksVisionCapable(modelId);
}

export type ImageSendDecision =
  | { action: 'send_with_images' }
  | { action: 'switch_model'; modelId: string }
  | { action: 'send_text_only' }
  | { action: 'cancel' };

export interface ImageSendPrompts {
  switchPrompt(modelId: string, candidate: string): string;
  confidentialBlocked: string;
  noVisionModel: string;
}

export async function decideImageSend(input: {
  endpointId: string;
  modelId: string;
  catalog: ModelCatalog;
  useConfidential: boolean;
  messages: ImageSendPrompts;
  confirmSwitch(prompt: string): boolean | Promise<boolean>;
  confirmTextOnly(prompt: string): boolean | Promise<boolean>;
}): Promise<ImageSendDecision> {
  if (modelAcceptsImages(input.endpointId, input.modelId, input.catalog))
    return { action: 'send_with_images' };
  const candidate = firstVisionModel(input.catalog);
  if (
    candidate &&
    candidate !== input.modelId &&
    (await input.confirmSwitch(input.messages.switchPrompt(input.modelId, candidate)))
  ) {
    return { action: 'switch_model', modelId: candidate };
  }
  const prompt = input.useConfidential
    ? input.messages.confidentialBlocked
    : input.messages.noVisionModel;
  return (await input.confirmTextOnly(prompt))
    ? { action: 'send_text_only' }
    : { action: 'cancel' };
}

export interface OllamaVisionAnswer {
  support: VisionVerdict;
  capabilities?: string[];
}

export function ollamaShowUrl(base: string): string {
  return `${base.replace(/\/+$/, '').replace(/\/v1$/, '')}/api/show`;
}

export async function probeOllamaVision(
  base: string,
  modelId: string,
  signal?: AbortSignal,
): Promise<OllamaVisionAnswer> {
  let status: number;
  let body: string;
  try {
    const response = await localHttp().post(
      ollamaShowUrl(base),
      JSON.stringify({ model: modelId }),
      signal,
    );
    status = response.status;
    body = response.body;
  } catch {
    return { support: 'unknown' };
  }
  if (status < 200 || status > 299) return { support: 'unknown' };
  let answer: Record<string, unknown>;
  try {
    const parsed: unknown = JSON.parse(body);
    if (!parsed || typeof parsed !== 'object') return { support: 'unknown' };
    answer = parsed as Record<string, unknown>;
  } catch {
    return { support: 'unknown' };
  }
  const capabilities = Array.isArray(answer.capabilities)
    ? answer.capabilities.filter((c): c is string => typeof c === 'string')
    : [];
  if (capabilities.includes('vision')) return { support: 'yes', capabilities };
  const details = answer.details as { families?: unknown } | undefined;
  if (details && Array.isArray(details.families) && details.families.includes('clip'))
    return { support: 'yes', capabilities: capabilities.length > 0 ? capabilities : ['vision'] };
  if (capabilities.length > 0) return { support: 'no', capabilities };
  return { support: 'unknown' };
}

export async function probeCatalogVision(input: {
  catalog: ModelCatalog;
  declaredCatalog?: ModelCatalog;
  ollamaBaseUrl: string;
  signal?: AbortSignal;
  concurrency?: number;
  probe?: typeof probeOllamaVision;
}): Promise<ModelCatalog> {
  const declared = input.declaredCatalog ?? [];
  const probe = input.probe ?? probeOllamaVision;
  const size = Math.max(1, Math.floor(input.concurrency ?? 4));
  const result: ModelCatalog = [];
  for (let at = 0; at < input.catalog.length; at += size) {
    const slice = input.catalog.slice(at, at + size);
    const done = await Promise.all(
      slice.map(async (entry) => {
        if (entry.capabilities.includes('vision')) return entry;
        if (declaredWithout(declared, entry.id, 'vision', true)) return entry;
        const answer = await probe(input.ollamaBaseUrl, entry.id, input.signal);
        if (answer.support !== 'yes') return entry;
        const capabilities: ModelCapability[] = [...entry.capabilities, 'vision'];
        return { id: entry.id, capabilities };
      }),
    );
    result.push(...done);
  }
  return result.sort((a, b) => a.id.localeCompare(b.id));
}

export async function buildLocalModelCatalog(input: {
  ids: readonly string[];
  declared?: ModelCatalog;
  provider: string;
  baseUrl: string;
  signal?: AbortSignal;
  probe?: typeof probeOllamaVision;
}): Promise<ModelCatalog> {
  const declared = input.declared ?? [];
  const catalog = addHeuristicTools(
    addHeuristicVision(buildModelCatalog(input.ids, declared), declared),
  );
  if (input.provider !== 'ollama' && input.provider !== 'local') return catalog;
  return probeCatalogVision({
    catalog,
    declaredCatalog: declared,
    ollamaBaseUrl: input.baseUrl,
    signal: input.signal,
    probe: input.probe,
  });
}
