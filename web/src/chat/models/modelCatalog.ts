// What the chat knows of each model: one small capability record per model id, catalogs of
// them built from model lists, declared catalogs and name rules, merged across sources, and
// the labels under which models are listed.

export type ModelCapability = 'completion' | 'vision' | 'tools' | 'embedding';

export interface ModelCatalogEntry {
  id: string;
  capabilities: ModelCapability[];
}

export type ModelCatalog = ModelCatalogEntry[];

export type ModelProvider = 'ollama' | 'vllm' | 'openai-compatible' | 'local' | 'quorvel';

const CAPABILITIES: readonly ModelCapability[] = ['completion', 'vision', 'tools', 'embedding'];

function isCapability(value: unknown): value is ModelCapability {
  return typeof value === 'string' && (CAPABILITIES as readonly string[]).includes(value);
}

/** The id trimmed and cut before its first "@", trimmed again. */
export function modelName(id: string): string {
  const trimmed = id.trim();
  const at = trimmed.indexOf('@');
  return (at >= 0 ? trimmed.slice(0, at) : trimmed).trim();
}

// A family mark counts at the start of the name or right after "/", "_" or "-".
const MARK_START = '(?:^|[/_-])';
const VISION_FAMILY = new RegExp(
  MARK_START +
    '(?:llava|bakllava|moondream|minicpm-v|qwen2-vl|qwen3-vl|qwen3\\.[6-9]|phi-3\\.5-vision|' +
    'phi3\\.5-vision|gemma-?3.*vision|gemma-?4|internvl|cogvlm|pixtral|llama-?3\\.2-vision|' +
    'vision-instruct|vl-)|\\s-vl',
  'i',
);
const TOOL_FAMILY = new RegExp(`${MARK_START}(?:qwen3\\.[6-9]|gemma-?4)|qwen/qwen3\\.[6-9]`, 'i');

function containsEmbedding(name: string): boolean {
  return name.toLowerCase().includes('embedding');
}

export function looksVisionCapable(id: string): boolean {
  const name = modelName(id);
  if (name === '' || containsEmbedding(name)) return false;
  return VISION_FAMILY.test(name);
}

export function looksToolCapable(id: string): boolean {
  const name = modelName(id);
  if (name === '' || containsEmbedding(name)) return false;
  return TOOL_FAMILY.test(name);
}

export function isEmbeddingModelId(id: string, embedModelId?: string | null): boolean {
  const trimmed = id.trim();
  if (trimmed === '') return false;
  const configured = embedModelId?.trim() ?? '';
  if (configured !== '') {
    const configuredName = configured.split('@')[0]!;
    const name = modelName(trimmed);
    return (
      trimmed === configured ||
      name === configured ||
      trimmed === configuredName ||
      name === configuredName
    );
  }
  return containsEmbedding(modelName(trimmed));
}

export function defaultModelCapabilities(
  id: string,
  options: { embedModelId?: string | null } = {},
): ModelCapability[] {
  return isEmbeddingModelId(id, options.embedModelId) ? ['embedding'] : ['completion'];
}

export function parseModelCatalogEntry(value: unknown): ModelCatalogEntry | null {
  if (typeof value === 'string') {
    const id = value.trim();
    return id === '' ? null : { id, capabilities: defaultModelCapabilities(id) };
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const record = value as Record<string, unknown>;
  const rawId =
    typeof record.id === 'string' ? record.id : typeof record.name === 'string' ? record.name : '';
  const id = rawId.trim();
  if (id === '') return null;
  if (!Array.isArray(record.capabilities))
    return { id, capabilities: defaultModelCapabilities(id) };
  const kept: ModelCapability[] = [];
  for (const item of record.capabilities)
    if (isCapability(item) && !kept.includes(item)) kept.push(item);
  if (kept.length === 0) return { id, capabilities: defaultModelCapabilities(id) };
  if (kept.includes('embedding') && !kept.includes('completion')) return { id, capabilities: kept };
  if (!kept.includes('completion')) kept.unshift('completion');
  return { id, capabilities: kept };
}

/** One entry per id: a later entry replaces the earlier one at the earlier one's place. */
function oneEntryPerId(entries: Iterable<ModelCatalogEntry>): ModelCatalog {
  const byId = new Map<string, ModelCatalogEntry>();
  for (const entry of entries) byId.set(entry.id, entry);
  return [...byId.values()];
}

function sortedById(catalog: ModelCatalog): ModelCatalog {
  return [...catalog].sort((a, b) => a.id.localeCompare(b.id));
}

export function parseModelCatalog(value: unknown): ModelCatalog {
  const list = Array.isArray(value)
    ? value
    : value && typeof value === 'object' && Array.isArray((value as { models?: unknown }).models)
      ? (value as { models: unknown[] }).models
      : null;
  if (!list) return [];
  const parsed: ModelCatalogEntry[] = [];
  for (const item of list) {
    const entry = parseModelCatalogEntry(item);
    if (entry) parsed.push(entry);
  }
  return oneEntryPerId(parsed);
}

/**
 * The catalog of an OpenAI-style model list answer ("/v1/models"): members with a
 * "quorvel_capabilities" list declare their capabilities; the others are chat models.
 * `declaredOnly` keeps only the members that declare capabilities (a local server's list, whose
 * plain members must not hide what the name rules and the vision probe find).
 */
export function parseOpenAiModelList(
  body: unknown,
  options: { declaredOnly?: boolean } = {},
): ModelCatalog {
  const data = body && typeof body === 'object' ? (body as { data?: unknown }).data : undefined;
  if (!Array.isArray(data)) return parseModelCatalog(body);
  const entries: ModelCatalogEntry[] = [];
  for (const member of data) {
    if (!member || typeof member !== 'object') continue;
    const record = member as Record<string, unknown>;
    const id = typeof record.id === 'string' ? record.id.trim() : '';
    if (options.declaredOnly && !Array.isArray(record.quorvel_capabilities)) continue;
    const declared = Array.isArray(record.quorvel_capabilities)
      ? parseModelCatalogEntry({ id, capabilities: record.quorvel_capabilities })
      : parseModelCatalogEntry(id);
    if (declared) entries.push(declared);
    else if (id !== '') entries.push({ id, capabilities: ['completion'] });
  }
  return oneEntryPerId(entries);
}

export function buildModelCatalog(
  ids: readonly string[],
  declared: ModelCatalog = [],
  options: { embedModelId?: string | null } = {},
): ModelCatalog {
  const byId = new Map<string, ModelCatalogEntry>();
  for (const raw of ids) {
    const id = raw.trim();
    if (id !== '') byId.set(id, { id, capabilities: defaultModelCapabilities(id, options) });
  }
  for (const entry of declared)
    byId.set(entry.id, { ...entry, capabilities: [...entry.capabilities] });
  return sortedById([...byId.values()]);
}

function withCapability(entry: ModelCatalogEntry, capability: ModelCapability): ModelCatalogEntry {
  if (entry.capabilities.includes(capability)) return entry;
  return { id: entry.id, capabilities: [...entry.capabilities, capability] };
}

/** The declared catalog has an entry of that id without the capability. */
export function declaredWithout(
  declared: ModelCatalog,
  id: string,
  capability: ModelCapability,
  requireNonEmpty: boolean,
): boolean {
  const entry = declared.find((d) => d.id === id);
  if (!entry) return false;
  if (requireNonEmpty && entry.capabilities.length === 0) return false;
  return !entry.capabilities.includes(capability);
}

export function addHeuristicVision(
  catalog: ModelCatalog,
  declared: ModelCatalog = [],
): ModelCatalog {
  return catalog.map((entry) => {
    if (entry.capabilities.includes('vision')) return entry;
    if (declaredWithout(declared, entry.id, 'vision', false)) return entry;
    return looksVisionCapable(entry.id) ? withCapability(entry, 'vision') : entry;
  });
}

export function addHeuristicTools(catalog: ModelCatalog): ModelCatalog {
  return catalog.map((entry) =>
    !entry.capabilities.includes('tools') && looksToolCapable(entry.id)
      ? withCapability(entry, 'tools')
      : entry,
  );
}

export function mergeModelCatalogs(catalogs: readonly ModelCatalog[]): ModelCatalog {
  const byId = new Map<string, ModelCapability[]>();
  for (const catalog of catalogs) {
    for (const entry of catalog) {
      const known = byId.get(entry.id) ?? [];
      for (const capability of entry.capabilities)
        if (!known.includes(capability)) known.push(capability);
      byId.set(entry.id, known);
    }
  }
  return sortedById([...byId].map(([id, capabilities]) => ({ id, capabilities })));
}

export function catalogEntry(
  catalog: ModelCatalog,
  modelId: string,
): ModelCatalogEntry | undefined {
  const id = modelId.trim();
  return catalog.find((entry) => entry.id === id);
}

export function firstVisionModel(catalog: ModelCatalog): string | null {
  return catalog.find((entry) => entry.capabilities.includes('vision'))?.id ?? null;
}

const PROVIDER_LABELS: Record<ModelProvider, string> = {
  ollama: 'Ollama',
  vllm: 'vLLM',
  'openai-compatible': 'Local API',
  local: 'Local API',
  quorvel: 'Quorvel',
};

export function providerLabel(provider: string): string {
  return PROVIDER_LABELS[provider as ModelProvider] ?? provider;
}

export function modelLabel(model: string, provider: string): string {
  const shown = provider === 'quorvel' ? modelName(model) : model;
  return `${shown} (${providerLabel(provider)})`;
}

export function modelOptionLabel(model: string, provider: string, catalog: ModelCatalog): string {
  const vision = catalogEntry(catalog, model)?.capabilities.includes('vision') ?? false;
  return vision ? `${modelLabel(model, provider)} · vision` : modelLabel(model, provider);
}
