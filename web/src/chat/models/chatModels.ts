// The chat's model lists and model choice as one small state holder: the mode, the local model
// servers found on this machine or network, the models they and the confidential engines
// offer (chat models only), their capability catalog, the chosen model per mode, and the
// refresh that renews it all. The chat provider owns one and reads the turn's model from it.
import { translate, type AppLocale } from '@/locales/i18n';
import { listLocalModels as listModelsOfServer, type LocalModelList } from '../local/localChat';
import {
  discoverLocalEndpoints,
  localEndpointKey,
  readChosenLocalEndpointId,
  writeChosenLocalEndpointId,
  type LocalEndpoint,
} from '../local/localEndpoints';
import {
  addHeuristicTools,
  buildModelCatalog,
  mergeModelCatalogs,
  modelOptionLabel,
  type ModelCatalog,
} from './modelCatalog';
import {
  chooseLocalEntry,
  confidentialModelEntries,
  effectiveChatModel,
  effectiveEngineId,
  effectiveTaskModel,
  engineChatModels,
  filterChatModels,
  readChatModelChoices,
  rememberChatModel,
  type ChatMode,
  type EngineModels,
  type LocalModelEntry,
  type ModelChoiceState,
  type ModelFilter,
} from './chatModelChoice';
import { buildLocalModelCatalog } from './visionSupport';

export interface ChatModelsConfig {
  taskModel?: string;
  guardModel?: string;
  embedModel?: string;
}

export interface EngineWithCatalog extends EngineModels {
  catalog?: ModelCatalog;
}

export interface ChatModelsSnapshot {
  mode: ChatMode;
  localEndpoints: LocalEndpoint[];
  chosenLocalEndpointId: string | null;
  /** A local model server answers (local inference is possible). */
  localAvailable: boolean;
  localBaseUrl: string | null;
  models: string[];
  modelProvider: string;
  modelCatalog: ModelCatalog;
  localEntries: LocalModelEntry[];
  engines: EngineWithCatalog[];
  chosenEngineId: string | null;
  chosenModel: string | null;
  error: string | null;
  loading: boolean;
}

export interface ModelOption {
  value: string;
  label: string;
  model: string;
  engineId?: string;
  endpointId?: string;
}

export interface ChatModelsDeps {
  discover(signal?: AbortSignal): Promise<LocalEndpoint[]>;
  listModels(base: string, signal?: AbortSignal): Promise<LocalModelList>;
  buildCatalog(input: {
    ids: string[];
    declared: ModelCatalog;
    provider: string;
    baseUrl: string;
  }): Promise<ModelCatalog>;
  config(): ChatModelsConfig | null;
  locale(): AppLocale;
}

const defaultDeps = (
  config: () => ChatModelsConfig | null,
  locale: () => AppLocale,
): ChatModelsDeps => ({
  discover: (signal) => discoverLocalEndpoints(signal),
  listModels: (base, signal) => listModelsOfServer(base, signal, { preferLocalOllama: true }),
  buildCatalog: (input) => buildLocalModelCatalog(input),
  config,
  locale,
});

const SEPARATOR = '\u0000';

export class ChatModels {
  private snapshot: ChatModelsSnapshot;
  private readonly listeners = new Set<() => void>();
  private readonly deps: ChatModelsDeps;
  private refreshSeq = 0;
  private hostedCatalog: ModelCatalog = [];

  constructor(
    deps: Partial<ChatModelsDeps> & {
      config: () => ChatModelsConfig | null;
      locale: () => AppLocale;
    },
  ) {
    this.deps = { ...defaultDeps(deps.config, deps.locale), ...deps };
    this.snapshot = {
      mode: 'confidential',
      localEndpoints: [],
      chosenLocalEndpointId: readChosenLocalEndpointId(),
      localAvailable: false,
      localBaseUrl: null,
      models: [],
      modelProvider: 'quorvel',
      modelCatalog: [],
      localEntries: [],
      engines: [],
      chosenEngineId: null,
      chosenModel: readChatModelChoices().confidential ?? null,
      error: null,
      loading: false,
    };
  }

  get state(): ChatModelsSnapshot {
    return this.snapshot;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): ChatModelsSnapshot => this.snapshot;

  private set(patch: Partial<ChatModelsSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...patch };
    for (const listener of this.listeners) listener();
  }

  filter(): ModelFilter {
    const config = this.deps.config();
    return {
      guardModel: config?.guardModel ?? null,
      taskModel: effectiveTaskModel(config?.taskModel),
      embedModel: config?.embedModel ?? null,
    };
  }

  private choiceState(): ModelChoiceState {
    const s = this.snapshot;
    return {
      mode: s.mode,
      engines: s.engines,
      chosenEngineId: s.chosenEngineId,
      chosenModel: s.chosenModel,
      models: s.models,
      localEntries: s.localEntries,
      chosenLocalEndpointId: s.chosenLocalEndpointId,
      filter: this.filter(),
    };
  }

  /** The model a turn uses now. */
  effectiveModel(): string | null {
    return effectiveChatModel(this.choiceState());
  }

  /** The engine of a confidential turn. */
  effectiveEngine(): string | null {
    return effectiveEngineId(this.choiceState());
  }

  /** The local server a local turn goes to, with its dialect and the key of what it taught us. */
  localTarget(): { baseUrl: string; provider: string; endpointKey: string } | null {
    const s = this.snapshot;
    if (s.mode !== 'local' || !s.localAvailable) return null;
    const entry =
      s.localEntries.length > 0
        ? chooseLocalEntry(s.chosenLocalEndpointId, s.chosenModel, s.localEntries)
        : null;
    const baseUrl = entry?.baseUrl ?? s.localBaseUrl;
    if (!baseUrl) return null;
    return {
      baseUrl,
      provider: entry?.modelProvider ?? s.modelProvider,
      endpointKey: localEndpointKey({
        endpointCount: s.localEndpoints.length,
        chosenEndpointId: entry?.endpointId ?? s.chosenLocalEndpointId,
        baseUrl,
      }),
    };
  }

  /** The key under which vision verdicts of the current model are kept. */
  endpointKey(): string {
    return this.localTarget()?.endpointKey ?? `engine:${this.effectiveEngine() ?? ''}`;
  }

  /** Switches between modes; the chosen model becomes the one remembered for the new mode. */
  setMode(mode: ChatMode): void {
    if (mode === this.snapshot.mode) return;
    const remembered = readChatModelChoices()[mode] ?? null;
    this.set({
      mode,
      chosenModel: remembered,
      models: [],
      modelCatalog: mode === 'confidential' ? this.engineCatalog(this.snapshot.engines) : [],
      localEntries: [],
      modelProvider: mode === 'confidential' ? 'quorvel' : 'local',
      error: null,
    });
    void this.refreshChatModels();
  }

  /** The hosted list's catalog with the engines' own (built from their ids when they have none). */
  private engineCatalog(engines: readonly EngineWithCatalog[]): ModelCatalog {
    const embedModelId = this.deps.config()?.embedModel ?? null;
    return addHeuristicTools(
      mergeModelCatalogs([
        this.hostedCatalog,
        ...engines.map(
          (engine) => engine.catalog ?? buildModelCatalog(engine.models, [], { embedModelId }),
        ),
      ]),
    );
  }

  /** The catalog of the hosted API's model list (provider "quorvel"). */
  setHostedCatalog(catalog: ModelCatalog): void {
    this.hostedCatalog = catalog;
    if (this.snapshot.mode === 'confidential')
      this.set({ modelCatalog: this.engineCatalog(this.snapshot.engines) });
  }

  setEngines(engines: EngineWithCatalog[]): void {
    const patch: Partial<ChatModelsSnapshot> = { engines };
    const chosen = this.snapshot.chosenEngineId;
    if (!chosen || !engines.some((e) => e.engineId === chosen))
      patch.chosenEngineId = engines[0]?.engineId ?? null;
    if (this.snapshot.mode === 'confidential') {
      patch.modelCatalog = this.engineCatalog(engines);
      patch.modelProvider = 'quorvel';
    }
    this.set(patch);
  }

  async refreshLocalEndpoints(signal?: AbortSignal): Promise<void> {
    let found: LocalEndpoint[] = [];
    try {
      found = await this.deps.discover(signal);
    } catch {
      found = [];
    }
    const chosen = this.snapshot.chosenLocalEndpointId;
    const first = found[0] ?? null;
    const picked =
      found.length > 1 && chosen ? (found.find((e) => e.endpointId === chosen) ?? first) : first;
    this.set({
      localEndpoints: found,
      localAvailable: found.length > 0,
      localBaseUrl: picked?.baseUrl ?? null,
    });
    if (this.snapshot.mode === 'local') await this.refreshChatModels();
  }

  selectChatModel(option: { model: string; engineId?: string; endpointId?: string }): void {
    const model = option.model.trim();
    const patch: Partial<ChatModelsSnapshot> = { chosenModel: model === '' ? null : model };
    if (option.engineId) patch.chosenEngineId = option.engineId;
    if (option.endpointId) {
      patch.chosenLocalEndpointId = option.endpointId;
      writeChosenLocalEndpointId(option.endpointId);
      const endpoint = this.snapshot.localEndpoints.find((e) => e.endpointId === option.endpointId);
      if (endpoint) patch.localBaseUrl = endpoint.baseUrl;
    }
    rememberChatModel(this.snapshot.mode, model);
    this.set(patch);
  }

  /** The picker's options in the current mode. */
  options(): ModelOption[] {
    const s = this.snapshot;
    const filter = this.filter();
    if (s.mode === 'confidential') {
      if (s.engines.length > 1) {
        return confidentialModelEntries(s.engines, filter).map((entry) => ({
          value: `${entry.engineId}${SEPARATOR}${entry.model}`,
          label: `${confidentialLabel(entry.model, s.modelCatalog)} — ${entry.engineId}`,
          model: entry.model,
          engineId: entry.engineId,
        }));
      }
      return engineChatModels(s.engines, s.chosenEngineId, filter).map((model) => ({
        value: `${s.chosenEngineId ?? ''}${SEPARATOR}${model}`,
        label: confidentialLabel(model, s.modelCatalog),
        model,
        engineId: s.chosenEngineId ?? undefined,
      }));
    }
    if (s.localEntries.length > 0 && s.localEndpoints.length > 1) {
      return s.localEntries.map((entry) => ({
        value: `${entry.endpointId}${SEPARATOR}${entry.model}`,
        label: `${modelOptionLabel(entry.model, entry.modelProvider, s.modelCatalog)} — ${entry.endpointLabel}`,
        model: entry.model,
        endpointId: entry.endpointId,
      }));
    }
    return s.models.map((model) => ({
      value: `${SEPARATOR}${model}`,
      label: modelOptionLabel(model, s.modelProvider, s.modelCatalog),
      model,
    }));
  }

  /** The value of the chosen option. */
  chosenValue(): string {
    const model = this.effectiveModel() ?? '';
    const s = this.snapshot;
    if (s.mode === 'confidential') return `${this.effectiveEngine() ?? ''}${SEPARATOR}${model}`;
    if (s.localEntries.length > 0 && s.localEndpoints.length > 1) {
      const entry = chooseLocalEntry(s.chosenLocalEndpointId, s.chosenModel, s.localEntries);
      return `${entry?.endpointId ?? ''}${SEPARATOR}${model}`;
    }
    return `${SEPARATOR}${model}`;
  }

  /** Renews the model lists of the current mode. */
  async refreshChatModels(): Promise<void> {
    const seq = ++this.refreshSeq;
    const s = this.snapshot;
    this.set({ error: null });
    if (s.mode === 'confidential') {
      this.set({
        localEntries: [],
        modelCatalog: this.engineCatalog(s.engines),
        modelProvider: 'quorvel',
      });
      return;
    }
    if (!s.localAvailable || !s.localBaseUrl) {
      this.set({
        models: [],
        localEntries: [],
        modelProvider: 'local',
        chosenModel: null,
        error: translate(this.deps.locale(), 'localInference.unavailable.body'),
      });
      return;
    }
    const filter = this.filter();
    const keep = (ids: string[]) =>
      filterChatModels(ids, filter.guardModel, filter.taskModel, filter.embedModel);
    this.set({ loading: true });
    try {
      if (s.localEndpoints.length > 1) {
        await this.refreshSeveral(seq, keep);
      } else {
        await this.refreshOne(seq, s.localBaseUrl, keep);
      }
    } catch (error) {
      if (seq !== this.refreshSeq) return;
      console.warn('refreshChatModels failed', error);
      this.set({
        models: [],
        localEntries: [],
        modelProvider: 'local',
        chosenModel: null,
        error: error instanceof Error ? error.message : String(error),
      });
    } finally {
      if (seq === this.refreshSeq) this.set({ loading: false });
    }
  }

  private async refreshSeveral(seq: number, keep: (ids: string[]) => string[]): Promise<void> {
    const endpoints = this.snapshot.localEndpoints;
    const listed = await Promise.all(
      endpoints.map(async (endpoint) => {
        try {
          const list = await this.deps.listModels(endpoint.baseUrl);
          const models = keep(list.models);
          const catalog =
            models.length > 0
              ? await this.deps.buildCatalog({
                  ids: models,
                  declared: list.modelCatalog,
                  provider: list.modelProvider,
                  baseUrl: endpoint.baseUrl,
                })
              : [];
          return { endpoint, models, provider: list.modelProvider as string, catalog };
        } catch {
          return {
            endpoint,
            models: [] as string[],
            provider: 'local',
            catalog: [] as ModelCatalog,
          };
        }
      }),
    );
    if (seq !== this.refreshSeq) return;
    const entries: LocalModelEntry[] = listed
      .flatMap(({ endpoint, models, provider }) =>
        models.map((model) => ({
          endpointId: endpoint.endpointId,
          endpointLabel: endpoint.label,
          baseUrl: endpoint.baseUrl,
          model,
          modelProvider: provider,
        })),
      )
      .sort(
        (a, b) => a.endpointLabel.localeCompare(b.endpointLabel) || a.model.localeCompare(b.model),
      );
    const models = [...new Set(entries.map((e) => e.model))].sort((a, b) => a.localeCompare(b));
    const provider = listed.find((l) => l.models.length > 0)?.provider ?? 'local';
    const remembered = this.snapshot.chosenModel ?? readChatModelChoices().local ?? null;
    const entry = chooseLocalEntry(this.snapshot.chosenLocalEndpointId, remembered, entries);
    writeChosenLocalEndpointId(entry?.endpointId ?? null);
    rememberChatModel('local', entry?.model ?? null);
    this.set({
      models,
      localEntries: entries,
      modelProvider: provider,
      modelCatalog: mergeModelCatalogs(listed.map((l) => l.catalog)),
      chosenLocalEndpointId: entry?.endpointId ?? null,
      localBaseUrl: entry?.baseUrl ?? this.snapshot.localBaseUrl,
      chosenModel: entry?.model ?? null,
    });
  }

  private async refreshOne(
    seq: number,
    base: string,
    keep: (ids: string[]) => string[],
  ): Promise<void> {
    const list = await this.deps.listModels(base);
    const models = keep(list.models);
    const catalog = await this.deps.buildCatalog({
      ids: models,
      declared: list.modelCatalog,
      provider: list.modelProvider,
      baseUrl: base,
    });
    if (seq !== this.refreshSeq) return;
    const current = this.snapshot.chosenModel;
    const remembered = readChatModelChoices().local;
    const chosen =
      (current && models.includes(current) ? current : null) ??
      (remembered && models.includes(remembered) ? remembered : null) ??
      models[0] ??
      null;
    rememberChatModel('local', chosen);
    this.set({
      models,
      localEntries: [],
      modelProvider: list.modelProvider,
      modelCatalog: catalog,
      chosenModel: chosen,
    });
  }
}

function confidentialLabel(model: string, catalog: ModelCatalog): string {
  return modelOptionLabel(model, 'quorvel', catalog);
}
