// Which models the chat offers and which one a turn uses: chat-model filtering (guard, task
// and embedding models out), the model entries of confidential engines and local servers, and
// the model a turn takes among them. The choices kept across launches are `storedModelChoice`.
import { isEmbeddingModelId, modelName } from './modelCatalog';
import { sameChatModel, type ChatMode } from './storedModelChoice';

export interface LocalModelEntry {
  endpointId: string;
  endpointLabel: string;
  baseUrl: string;
  model: string;
  modelProvider: string;
}

export interface ConfidentialModelEntry {
  engineId: string;
  model: string;
}

export interface EngineModels {
  engineId: string;
  models: readonly string[];
  unhealthy?: boolean;
}

function isGuardModel(id: string, guardModel: string | null | undefined): boolean {
  const name = modelName(id);
  const lowerId = id.toLowerCase();
  const lowerName = name.toLowerCase();
  if (lowerName.startsWith('qwen3guard')) return true;
  if (lowerId.includes('/qwen3guard') || lowerName.includes('/qwen3guard')) return true;
  if (/(?:^|[^a-z0-9])guard(?:[^a-z0-9]|$)/i.test(name)) return true;
  const configured = guardModel?.trim() ?? '';
  return configured !== '' && (id.trim() === configured || name === configured);
}

function isTaskModel(id: string, taskModel: string | null | undefined): boolean {
  const configured = taskModel?.trim() ?? '';
  if (configured === '') return false;
  const name = modelName(id);
  const taskName = modelName(configured);
  return (
    id.trim() === configured || name === configured || id.trim() === taskName || name === taskName
  );
}

export function filterChatModels(
  ids: readonly string[],
  guardModel: string | null | undefined,
  taskModel: string | null | undefined,
  embedModel: string | null | undefined,
): string[] {
  return ids.filter(
    (id) =>
      !isGuardModel(id, guardModel) &&
      !isTaskModel(id, taskModel) &&
      !isEmbeddingModelId(id, embedModel),
  );
}

export interface ModelFilter {
  guardModel?: string | null;
  taskModel?: string | null;
  embedModel?: string | null;
}

export function confidentialModelEntries(
  engines: readonly EngineModels[],
  filter: ModelFilter,
): ConfidentialModelEntry[] {
  const entries: ConfidentialModelEntry[] = [];
  for (const engine of engines) {
    if (engine.unhealthy) continue;
    for (const model of filterChatModels(
      engine.models,
      filter.guardModel,
      filter.taskModel,
      filter.embedModel,
    ))
      entries.push({ engineId: engine.engineId, model });
  }
  return entries.sort(
    (a, b) => a.engineId.localeCompare(b.engineId) || a.model.localeCompare(b.model),
  );
}

export function engineChatModels(
  engines: readonly EngineModels[],
  engineId: string | null | undefined,
  filter: ModelFilter,
): string[] {
  const id = engineId?.trim() ?? '';
  if (id === '') return [];
  const engine = engines.find((e) => e.engineId === id);
  return engine
    ? filterChatModels(engine.models, filter.guardModel, filter.taskModel, filter.embedModel)
    : [];
}

export function chooseConfidentialEntry(
  engineId: string | null | undefined,
  model: string | null | undefined,
  entries: readonly ConfidentialModelEntry[],
): ConfidentialModelEntry | null {
  const wanted = model?.trim() ?? '';
  const match =
    wanted === ''
      ? undefined
      : entries.find((e) => e.engineId === engineId && sameChatModel(e.model, wanted));
  // A model the chosen engine does not serve leaves the engine as chosen, with its first model.
  return match ?? entries.find((e) => e.engineId === engineId) ?? entries[0] ?? null;
}

export function chooseEngineModel(
  model: string | null | undefined,
  models: readonly string[],
): string | null {
  if (models.length === 0) return model ?? null;
  const wanted = model?.trim() ?? '';
  return (wanted !== '' ? models.find((m) => sameChatModel(m, wanted)) : undefined) ?? models[0]!;
}

export function chooseLocalEntry(
  endpointId: string | null | undefined,
  model: string | null | undefined,
  entries: readonly LocalModelEntry[],
): LocalModelEntry | null {
  const id = endpointId?.trim() ?? '';
  const wanted = model?.trim() ?? '';
  return (
    entries.find((e) => e.endpointId.trim() === id && e.model.trim() === wanted) ??
    entries[0] ??
    null
  );
}

export interface ModelChoiceState {
  mode: ChatMode;
  engines: readonly EngineModels[];
  chosenEngineId: string | null;
  chosenModel: string | null;
  models: readonly string[];
  localEntries: readonly LocalModelEntry[];
  chosenLocalEndpointId: string | null;
  filter: ModelFilter;
}

/** The model a turn uses. */
export function effectiveChatModel(state: ModelChoiceState): string | null {
  if (state.mode === 'confidential') {
    if (state.engines.length > 1) {
      const entry = chooseConfidentialEntry(
        state.chosenEngineId,
        state.chosenModel,
        confidentialModelEntries(state.engines, state.filter),
      );
      return entry?.model ?? null;
    }
    return chooseEngineModel(
      state.chosenModel,
      engineChatModels(state.engines, state.chosenEngineId, state.filter),
    );
  }
  if (state.localEntries.length > 0) {
    return (
      chooseLocalEntry(state.chosenLocalEndpointId, state.chosenModel, state.localEntries)?.model ??
      null
    );
  }
  const model = (state.chosenModel ?? state.models[0] ?? '').trim();
  return model === '' ? null : model;
}

/** The engine a confidential turn goes to together with `effectiveChatModel`. */
export function effectiveEngineId(state: ModelChoiceState): string | null {
  if (state.mode !== 'confidential') return null;
  if (state.engines.length > 1) {
    const entry = chooseConfidentialEntry(
      state.chosenEngineId,
      state.chosenModel,
      confidentialModelEntries(state.engines, state.filter),
    );
    return entry?.engineId ?? null;
  }
  return state.chosenEngineId ?? state.engines[0]?.engineId ?? null;
}
