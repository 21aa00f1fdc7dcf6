// The gateway's engine list as the chat reads it: the healthy engines, each with its models and
// the capability catalog its entry carries.
import { parseModelCatalog, type ModelCatalog } from './modelCatalog';

export interface ConfidentialEngine {
  engineId: string;
  models: string[];
  /** The engine's own capability catalog, when its list entry carries one. */
  catalog?: ModelCatalog;
}

interface RawEngine {
  engine_id?: unknown;
  models?: unknown;
  model_catalog?: unknown;
  healthy?: unknown;
}

/** Healthy engines with their models (the list's own, else the ids of its catalog). */
export function readEngineList(list: readonly RawEngine[]): ConfidentialEngine[] {
  const out: ConfidentialEngine[] = [];
  for (const raw of list) {
    if (typeof raw?.engine_id !== 'string' || raw.engine_id === '' || raw.healthy === false)
      continue;
    let models = Array.isArray(raw.models)
      ? raw.models.filter((m): m is string => typeof m === 'string')
      : [];
    if (models.length === 0 && Array.isArray(raw.model_catalog))
      models = raw.model_catalog
        .map((entry: unknown) => (entry as { id?: unknown } | null)?.id)
        .filter((id): id is string => typeof id === 'string');
    const engine: ConfidentialEngine = { engineId: raw.engine_id, models };
    if (Array.isArray(raw.model_catalog)) engine.catalog = parseModelCatalog(raw.model_catalog);
    out.push(engine);
  }
  return out;
}
