// The chat's models before any model list has arrived, and the shapes of what the lists'
// holder (`ChatModels`) and its first-screen stand-in (`DeferredChatModels`) both hand out.
import { ChatUnauthorizedError } from '@/auth/session';
import type { LocalEndpoint } from '../local/localEndpoints';
import type { EngineModels, LocalModelEntry } from './chatModelChoice';
import type { ModelCatalog } from './modelCatalog';
import {
  readChatModelChoices,
  readChosenLocalEndpointId,
  readTaskModelChoices,
  type ChatMode,
} from './storedModelChoice';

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
  /** The listed models that may run model tasks (guard and embedding models left out). */
  taskModels: string[];
  /** The task model the user chose for the current mode, or null for the automatic one. */
  chosenTaskModel: string | null;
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

/** Between an option's engine or server and its model in the picker's values. */
export const OPTION_SEPARATOR = '\u0000';

/** A refusal of the gateway session (never a local model server's answer). */
export function isSessionRefusal(error: unknown): boolean {
  return (
    error instanceof ChatUnauthorizedError ||
    (error instanceof Error && error.name === 'ChatUnauthorizedError')
  );
}

/** The models of `mode` before any list has arrived: the choices kept for it. */
export function storedChatModelsSnapshot(
  mode: ChatMode,
  chosenEngineId: string | null,
): ChatModelsSnapshot {
  return {
    mode,
    localEndpoints: [],
    chosenLocalEndpointId: readChosenLocalEndpointId(),
    localAvailable: false,
    localBaseUrl: null,
    models: [],
    taskModels: [],
    chosenTaskModel: readTaskModelChoices()[mode] ?? null,
    modelProvider: mode === 'confidential' ? 'quorvel' : 'local',
    modelCatalog: [],
    localEntries: [],
    engines: [],
    chosenEngineId,
    chosenModel: readChatModelChoices()[mode] ?? null,
    error: null,
    loading: false,
  };
}
