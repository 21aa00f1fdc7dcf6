// The chat's models as the first screen has them: the mode and the choices kept from the last
// launch, before any model list has arrived. The lists, their catalog and the refresh that
// renews them (`ChatModels`) are a script of their own. It loads at the first call that brings
// data or a choice (the engine list, a pick, a session refused), else once the page is idle;
// calls made before it arrives reach it in the order they were made, and whatever reads the
// lists for a turn waits for it (`load`). Until then every answer is the one `ChatModels` gives
// with no list yet.
import { firstUseModule, type FirstUseModule } from '@/kit/firstUseComponent';
import { whenPageIdle } from '@/kit/pageIdle';
import { translate } from '@/locales/i18n';
import { confidentialTrustState } from '@/trust/confidentialTrustState';
import type { ChatModels } from './chatModels';
import {
  OPTION_SEPARATOR,
  storedChatModelsSnapshot,
  type ChatModelsSnapshot,
  type EngineWithCatalog,
  type ModelOption,
} from './chatModelsSnapshot';
import { effectiveTaskModel as configuredTaskModel, type ChatMode } from './storedModelChoice';

export { isSessionRefusal, OPTION_SEPARATOR, storedChatModelsSnapshot } from './chatModelsSnapshot';

export type ChatModelsCode = typeof import('./chatModels');

export const chatModelsCode = firstUseModule<ChatModelsCode>(() => import('./chatModels'));

export type ChatModelsOptions = ConstructorParameters<ChatModelsCode['ChatModels']>[0];

type Waiting = (models: ChatModels) => void;

export class DeferredChatModels {
  private models: ChatModels | null = null;
  private early: ChatModelsSnapshot;
  private readonly waiting: Waiting[] = [];
  private readonly listeners = new Set<() => void>();
  private idleLoadAsked = false;
  private readonly code: Pick<FirstUseModule<ChatModelsCode>, 'load' | 'loaded'>;

  constructor(
    private readonly setup: ChatModelsOptions,
    code: Pick<FirstUseModule<ChatModelsCode>, 'load' | 'loaded'> = chatModelsCode,
  ) {
    this.code = code;
    this.early = storedChatModelsSnapshot(
      'confidential',
      setup.chosenEngine?.() ?? confidentialTrustState().selectedEngineId,
    );
    const loaded = code.loaded();
    if (loaded) this.adopt(loaded);
  }

  /** The model code is there: every answer comes from the lists. */
  get loaded(): boolean {
    return this.models !== null;
  }

  /** The lists themselves once their code is there, for what only they can answer. */
  get lists(): ChatModels | null {
    return this.models;
  }

  get state(): ChatModelsSnapshot {
    return this.models?.state ?? this.early;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): ChatModelsSnapshot => this.state;

  /** Loads the model code now; the calls made before it arrived have reached it on return. */
  load = async (): Promise<void> => {
    if (this.models) return;
    let code: ChatModelsCode;
    try {
      code = await this.code.load();
    } catch (error) {
      this.showLoadFailure();
      throw error;
    }
    if (!this.models) this.adopt(code);
  };

  private adopt(code: ChatModelsCode): void {
    const models = new code.ChatModels(this.setup);
    this.models = models;
    models.subscribe(this.emit);
    for (const call of this.waiting.splice(0)) call(models);
    this.emit();
  }

  private emit = (): void => {
    for (const listener of this.listeners) listener();
  };

  private showLoadFailure(): void {
    if (this.models) return;
    this.early = {
      ...this.early,
      error: translate(this.setup.locale(), 'common.partUnavailable'),
    };
    this.emit();
  }

  private loadNow(): void {
    this.load().catch((error: unknown) => console.warn('loading the chat models failed', error));
  }

  private loadWhenIdle(): void {
    if (this.idleLoadAsked) return;
    this.idleLoadAsked = true;
    whenPageIdle(() => {
      this.idleLoadAsked = false;
      this.loadNow();
    });
  }

  /** Runs `call` on the model code: at once when it is there, else once it has loaded. */
  private whenLoaded(call: Waiting, loadNow: boolean): void {
    if (this.models) {
      call(this.models);
      return;
    }
    this.waiting.push(call);
    if (loadNow) this.loadNow();
    else this.loadWhenIdle();
  }

  private afterLoad(call: (models: ChatModels) => Promise<void>, loadNow: boolean) {
    return new Promise<void>((resolve, reject) =>
      this.whenLoaded((models) => call(models).then(resolve, reject), loadNow),
    );
  }

  // ---- Answers: the lists' once they are there, else those of no list yet ----------------

  effectiveModel(): string | null {
    return this.models ? this.models.effectiveModel() : this.early.chosenModel;
  }

  effectiveEngine(): string | null {
    if (this.models) return this.models.effectiveEngine();
    return this.early.mode === 'confidential' ? this.early.chosenEngineId : null;
  }

  effectiveTaskModel(): string | null {
    if (this.models) return this.models.effectiveTaskModel();
    const s = this.early;
    if (s.mode === 'local') return s.chosenModel;
    return s.chosenTaskModel ?? configuredTaskModel(this.setup.config()?.taskModel);
  }

  localTarget(): ReturnType<ChatModels['localTarget']> {
    return this.models ? this.models.localTarget() : null;
  }

  endpointKey(): string {
    return this.models ? this.models.endpointKey() : `engine:${this.effectiveEngine() ?? ''}`;
  }

  options(): ModelOption[] {
    return this.models ? this.models.options() : [];
  }

  chosenValue(): string {
    if (this.models) return this.models.chosenValue();
    const model = this.effectiveModel() ?? '';
    return this.early.mode === 'confidential'
      ? `${this.effectiveEngine() ?? ''}${OPTION_SEPARATOR}${model}`
      : `${OPTION_SEPARATOR}${model}`;
  }

  taskOptions(): ModelOption[] {
    return this.models ? this.models.taskOptions() : [];
  }

  taskChosenValue(): string {
    return this.models ? this.models.taskChosenValue() : '';
  }

  // ---- Calls: passed on in order; data and choices load the code at once -----------------

  setMode(mode: ChatMode): void {
    if (!this.models && mode !== this.early.mode) {
      const stored = storedChatModelsSnapshot(mode, this.early.chosenEngineId);
      // No local server has been looked for yet: the local mode has no model and says why.
      this.early =
        mode === 'local'
          ? {
              ...stored,
              chosenModel: null,
              error: translate(this.setup.locale(), 'localInference.unavailable.body'),
            }
          : stored;
      this.emit();
    }
    this.whenLoaded((models) => models.setMode(mode), false);
  }

  adoptChosenEngine(engineId: string | null): void {
    // With no engine listed yet only the lack of a choice can be adopted.
    if (!this.models && engineId === null && this.early.chosenEngineId !== null) {
      this.early = { ...this.early, chosenEngineId: null };
      this.emit();
    }
    this.whenLoaded((models) => models.adoptChosenEngine(engineId), false);
  }

  setEngines(engines: EngineWithCatalog[]): void {
    this.whenLoaded((models) => models.setEngines(engines), true);
  }

  selectChatModel(option: { model: string; engineId?: string; endpointId?: string }): void {
    this.whenLoaded((models) => models.selectChatModel(option), true);
  }

  selectTaskModel(model: string): void {
    this.whenLoaded((models) => models.selectTaskModel(model), true);
  }

  sessionRefused(warning?: string): Promise<void> {
    return this.afterLoad((models) => models.sessionRefused(warning), true);
  }

  refreshHostedCatalog(gatewayBaseUrl: string): Promise<void> {
    return this.afterLoad((models) => models.refreshHostedCatalog(gatewayBaseUrl), false);
  }

  refreshLocalEndpoints(signal?: AbortSignal): Promise<void> {
    return this.afterLoad((models) => models.refreshLocalEndpoints(signal), false);
  }

  refreshChatModels(): Promise<void> {
    return this.afterLoad((models) => models.refreshChatModels(), false);
  }
}
