// The chat's model lists and model choice as one small state holder: the mode, the local model
// servers found on this machine or network, the models they and the confidential engines
// offer (chat models only), their capability catalog, the chosen model per mode, and the
// refresh that renews it all. A script of its own: the chat provider reaches it through
// `DeferredChatModels`, which loads it after the first screen.
import { getStoredRegionalApiBaseUrl } from '@/auth/tokenStorage';
import { adoptUserRegion } from '@/gateway/apiBase';
import { confidentialTrustState, selectConfidentialEngine } from '@/trust/confidentialTrustState';
import { translate, type AppLocale } from '@/locales/i18n';
import type { LocalModelList } from '../local/localChat';
import {
  discoverLocalEndpoints,
  localEndpointKey,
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
  engineChatModels,
  filterChatModels,
  type LocalModelEntry,
  type ModelChoiceState,
  type ModelFilter,
} from './chatModelChoice';
import {
  isSessionRefusal,
  OPTION_SEPARATOR as SEPARATOR,
  storedChatModelsSnapshot,
  type ChatModelsSnapshot,
  type EngineWithCatalog,
  type ModelOption,
} from './chatModelsSnapshot';
import { fetchHostedModelCatalog } from './hostedModelCatalog';
import {
  effectiveTaskModel as configuredTaskModel,
  readChatModelChoices,
  readTaskModelChoices,
  rememberChatModel,
  rememberTaskModel,
  sameChatModel,
  writeChosenLocalEndpointId,
  type ChatMode,
} from './storedModelChoice';
import { buildLocalModelCatalog } from './visionSupport';
import { checkChatApiConfig, type ChatApiConfigCheck } from '@/settings/chatApiAddress';

/** Shown when the gateway session is gone and the model lists cannot be loaded. */
export type { ChatModelsSnapshot, EngineWithCatalog, ModelOption } from './chatModelsSnapshot';

export const SESSION_EXPIRED_TEXT =
  'Your session expired or is missing a chat API URL. Sign in again to load KIV engines from the gateway.';

/** The sign-in session as the model refresh sees it. */
export interface ChatModelsSession {
  signedIn: boolean;
  user: { region?: string; apiBaseUrl?: string } | null;
  /** True when the session is still valid after asking the gateway. */
  refreshMe(): Promise<boolean>;
  logout(): Promise<void>;
}

export interface ChatModelsConfig {
  taskModel?: string;
  guardModel?: string;
  embedModel?: string;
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
  /** The sign-in session, or null when the page runs without sign-in. */
  session(): ChatModelsSession | null;
  hasRegionalBase(): boolean;
  adoptUserRegion(region: string | undefined, apiBaseUrl: string | undefined): void;
  /** The confidential engine chosen in the settings or the picker, kept across restarts. */
  chosenEngine(): string | null;
  chooseEngine(engineId: string): void;
}

const defaultDeps = (
  config: () => ChatModelsConfig | null,
  locale: () => AppLocale,
): ChatModelsDeps => ({
  discover: (signal) => discoverLocalEndpoints(signal),
  // The local route's code (listing, streaming) loads with the first look at a local server.
  listModels: async (base, signal) => {
    const { listLocalModels } = await import('../local/localChat');
    return listLocalModels(base, signal, { preferLocalOllama: true });
  },
  buildCatalog: (input) => buildLocalModelCatalog(input),
  config,
  locale,
  session: () => null,
  hasRegionalBase: () => getStoredRegionalApiBaseUrl() !== null,
  adoptUserRegion: (region, apiBaseUrl) => void adoptUserRegion(region, apiBaseUrl),
  chosenEngine: () => confidentialTrustState().selectedEngineId,
  chooseEngine: (engineId) => selectConfidentialEngine(engineId),
});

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
    this.snapshot = storedChatModelsSnapshot('confidential', this.deps.chosenEngine());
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
      taskModel: configuredTaskModel(config?.taskModel),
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

  /** The models that may run model tasks now: the chat's engine's, or the local server's. */
  private taskModelIds(): string[] {
    const s = this.snapshot;
    if (s.mode === 'local') return s.taskModels;
    const filter = this.filter();
    const engineId = this.effectiveEngine();
    const engine = s.engines.find((e) => e.engineId === engineId);
    return engine
      ? filterChatModels(engine.models, filter.guardModel, null, filter.embedModel)
      : [];
  }

  /**
   * The model of titles, folder filing, rewording and help answers: the one chosen for the
   * mode while it is offered; otherwise, confidential, the gateway's task model (the engine
   * answers with its first model when it does not offer it) and, local, the gateway's task
   * model when the server offers it, else the chat model.
   */
  effectiveTaskModel(): string | null {
    const s = this.snapshot;
    const listed = this.taskModelIds();
    const offered = (model: string | null) =>
      model ? (listed.find((m) => sameChatModel(m, model)) ?? null) : null;
    const configured = configuredTaskModel(this.deps.config()?.taskModel);
    if (s.mode === 'confidential') {
      if (s.chosenTaskModel && listed.length === 0) return s.chosenTaskModel;
      return offered(s.chosenTaskModel) ?? configured;
    }
    return offered(s.chosenTaskModel) ?? offered(configured) ?? this.effectiveModel();
  }

  /**
   * Whether the chat API the task model answers through can be used: the local server of a local
   * chat, else the gateway at `gatewayBase`.
   */
  checkTaskApiConfig(gatewayBase: string): ChatApiConfigCheck {
    const s = this.snapshot;
    if (s.mode === 'local')
      return checkChatApiConfig(this.localTarget()?.baseUrl ?? s.localBaseUrl ?? '', 'local');
    return checkChatApiConfig(gatewayBase, 'hosted');
  }

  /** The task-model picker's options (the automatic choice is the empty value). */
  taskOptions(): ModelOption[] {
    const s = this.snapshot;
    const provider = s.mode === 'confidential' ? 'quorvel' : s.modelProvider;
    return this.taskModelIds().map((model) => ({
      value: model,
      label: modelOptionLabel(model, provider, s.modelCatalog),
      model,
    }));
  }

  /** The task-model picker's value: the chosen model while it is offered, else automatic. */
  taskChosenValue(): string {
    const chosen = this.snapshot.chosenTaskModel;
    return (chosen && this.taskModelIds().find((m) => sameChatModel(m, chosen))) || '';
  }

  /** Chooses the task model of the current mode; a blank model goes back to automatic. */
  selectTaskModel(model: string): void {
    const trimmed = model.trim();
    const chosen = trimmed === '' ? null : trimmed;
    rememberTaskModel(this.snapshot.mode, chosen);
    this.set({ chosenTaskModel: chosen });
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
      chosenTaskModel: readTaskModelChoices()[mode] ?? null,
      models: [],
      taskModels: [],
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

  /** Reads the hosted API's model list anew as its catalog. */
  async refreshHostedCatalog(gatewayBaseUrl: string): Promise<void> {
    this.setHostedCatalog(await fetchHostedModelCatalog(gatewayBaseUrl));
  }

  /** The catalog of the hosted API's model list (provider "quorvel"). */
  setHostedCatalog(catalog: ModelCatalog): void {
    this.hostedCatalog = catalog;
    if (this.snapshot.mode === 'confidential')
      this.set({ modelCatalog: this.engineCatalog(this.snapshot.engines) });
  }

  /** The engine chosen elsewhere (the settings) becomes the one turns go to. */
  adoptChosenEngine(engineId: string | null): void {
    if (engineId === this.snapshot.chosenEngineId) return;
    if (engineId !== null && !this.snapshot.engines.some((e) => e.engineId === engineId)) return;
    this.set({ chosenEngineId: engineId });
  }

  setEngines(engines: EngineWithCatalog[]): void {
    const patch: Partial<ChatModelsSnapshot> = { engines };
    const chosen = this.deps.chosenEngine() ?? this.snapshot.chosenEngineId;
    patch.chosenEngineId =
      chosen && engines.some((e) => e.engineId === chosen)
        ? chosen
        : (engines[0]?.engineId ?? null);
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
    if (option.engineId) {
      patch.chosenEngineId = option.engineId;
      this.deps.chooseEngine(option.engineId);
    }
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
    if (s.mode === 'local' && (!s.localAvailable || !s.localBaseUrl)) {
      this.set({
        models: [],
        taskModels: [],
        localEntries: [],
        modelProvider: 'local',
        chosenModel: null,
        error: translate(this.deps.locale(), 'localInference.unavailable.body'),
      });
      return;
    }
    if (!(await this.checkSession(seq))) return;
    if (s.mode === 'confidential') {
      this.set({
        localEntries: [],
        modelCatalog: this.engineCatalog(this.snapshot.engines),
        modelProvider: 'quorvel',
      });
      return;
    }
    const filter = this.filter();
    const keep = (ids: string[]): ListedModels => ({
      chat: filterChatModels(ids, filter.guardModel, filter.taskModel, filter.embedModel),
      task: filterChatModels(ids, filter.guardModel, null, filter.embedModel),
    });
    const base = this.snapshot.localBaseUrl ?? s.localBaseUrl;
    this.set({ loading: true });
    try {
      if (this.snapshot.localEndpoints.length > 1) {
        await this.refreshSeveral(seq, keep);
      } else {
        await this.refreshOne(seq, base, keep);
      }
    } catch (error) {
      if (seq !== this.refreshSeq) return;
      if (isSessionRefusal(error)) {
        await this.sessionRefused();
        return;
      }
      console.warn('refreshChatModels failed', error);
      this.set({
        models: [],
        taskModels: [],
        localEntries: [],
        modelProvider: 'local',
        chosenModel: null,
        error: error instanceof Error ? error.message : String(error),
      });
    } finally {
      if (seq === this.refreshSeq) this.set({ loading: false });
    }
  }

  /**
   * A signed-in session without a stored regional base is confirmed with the gateway first;
   * one that cannot be confirmed is signed out. Then the account's base is kept. False when
   * the refresh stops here.
   */
  private async checkSession(seq: number): Promise<boolean> {
    const session = this.deps.session();
    if (!session?.signedIn) return true;
    if (!this.deps.hasRegionalBase()) {
      const valid = await session.refreshMe().catch(() => false);
      if (seq !== this.refreshSeq) return false;
      if (!valid) {
        await this.sessionRefused();
        return false;
      }
    }
    const user = this.deps.session()?.user ?? session.user;
    if (user) this.deps.adoptUserRegion(user.region, user.apiBaseUrl);
    return true;
  }

  /** The gateway refused the session: sign out and show why the lists are empty. */
  async sessionRefused(warning = 'refreshChatModels auth cleared'): Promise<void> {
    console.warn(warning);
    this.set({
      models: [],
      taskModels: [],
      localEntries: [],
      engines: [],
      modelProvider: 'local',
      chosenModel: null,
      loading: false,
      error: SESSION_EXPIRED_TEXT,
    });
    try {
      await this.deps.session()?.logout();
    } catch (error) {
      console.warn('sign-out after a refused session failed', error);
    }
  }

  private async refreshSeveral(seq: number, keep: (ids: string[]) => ListedModels): Promise<void> {
    const endpoints = this.snapshot.localEndpoints;
    const listed = await Promise.all(
      endpoints.map(async (endpoint) => {
        try {
          const list = await this.deps.listModels(endpoint.baseUrl);
          const { chat: models, task } = keep(list.models);
          const catalog =
            models.length > 0
              ? await this.deps.buildCatalog({
                  ids: models,
                  declared: list.modelCatalog,
                  provider: list.modelProvider,
                  baseUrl: endpoint.baseUrl,
                })
              : [];
          return { endpoint, models, task, provider: list.modelProvider as string, catalog };
        } catch {
          return {
            endpoint,
            models: [] as string[],
            task: [] as string[],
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
    const models = sortedUnique(entries.map((e) => e.model));
    const provider = listed.find((l) => l.models.length > 0)?.provider ?? 'local';
    const remembered = this.snapshot.chosenModel ?? readChatModelChoices().local ?? null;
    const entry = chooseLocalEntry(this.snapshot.chosenLocalEndpointId, remembered, entries);
    writeChosenLocalEndpointId(entry?.endpointId ?? null);
    rememberChatModel('local', entry?.model ?? null);
    this.set({
      models,
      // Model tasks go to the chat's server: its own models are the task models.
      taskModels: listed.find((l) => l.endpoint.endpointId === entry?.endpointId)?.task ?? [],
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
    base: string | null,
    keep: (ids: string[]) => ListedModels,
  ): Promise<void> {
    if (!base) throw new Error(translate(this.deps.locale(), 'localInference.unavailable.body'));
    const list = await this.deps.listModels(base);
    const { chat: models, task } = keep(list.models);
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
      taskModels: task,
      localEntries: [],
      modelProvider: list.modelProvider,
      modelCatalog: catalog,
      chosenModel: chosen,
    });
  }
}

interface ListedModels {
  chat: string[];
  task: string[];
}

function sortedUnique(ids: string[]): string[] {
  return [...new Set(ids)].sort((a, b) => a.localeCompare(b));
}

function confidentialLabel(model: string, catalog: ModelCatalog): string {
  return modelOptionLabel(model, 'quorvel', catalog);
}
