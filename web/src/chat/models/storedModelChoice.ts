// The model choices kept across launches: the chat mode, the chat model and the task model
// chosen per mode, and the chosen local model server. The first screen draws the chosen model
// from them before any model list has arrived.
import { readLocalSetting, writeLocalSetting } from '@/settings/localSettingStorage';

export type ChatMode = 'local' | 'confidential';

export const CHAT_MODEL_KEY = 'quorvel.chat.model.v2';
export const OLD_CHAT_MODEL_KEY = 'quorvel.chat.model';
export const TASK_MODEL_KEY = 'quorvel.taskModel.v2';
export const OLD_TASK_MODEL_KEY = 'quorvel.taskModel';
export const DEFAULT_TASK_MODEL = 'google/gemma-4-E4B-it';
/** The user's inference mode on the app builds: "confidential" (first launch) or "local". */
export const CHAT_MODE_KEY = 'quorvel.inference.mode';
export const LOCAL_CHAT_ENDPOINT_ID_KEY = 'quorvel.localChatEndpointId';

export interface ModelChoices {
  local?: string;
  confidential?: string;
}

function nonBlank(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  const trimmed = value.trim();
  return trimmed === '' ? undefined : trimmed;
}

function readChoices(
  key: string,
  oldKey: string,
  migrate: (old: string) => ModelChoices,
): ModelChoices {
  const raw = readLocalSetting(key);
  if (raw !== null && raw.trim() !== '') {
    try {
      const value: unknown = JSON.parse(raw);
      if (!value || typeof value !== 'object' || Array.isArray(value)) return {};
      const record = value as Record<string, unknown>;
      const choices: ModelChoices = {};
      const local = nonBlank(record.local);
      const confidential = nonBlank(record.confidential);
      if (local) choices.local = local;
      if (confidential) choices.confidential = confidential;
      return choices;
    } catch {
      return {};
    }
  }
  const old = nonBlank(readLocalSetting(oldKey));
  if (!old) return {};
  const migrated = migrate(old);
  writeLocalSetting(key, JSON.stringify(migrated));
  return migrated;
}

function writeChoice(key: string, choices: ModelChoices, mode: ChatMode, model: string | null) {
  const next = { ...choices };
  const trimmed = model?.trim() ?? '';
  if (trimmed === '') delete next[mode];
  else next[mode] = trimmed;
  writeLocalSetting(key, JSON.stringify(next));
}

/** The stored mode; anything but "local" (missing, unreadable, unknown) is confidential. */
export function readStoredChatMode(): ChatMode {
  return readLocalSetting(CHAT_MODE_KEY)?.trim() === 'local' ? 'local' : 'confidential';
}

export function storeChatMode(mode: ChatMode): void {
  writeLocalSetting(CHAT_MODE_KEY, mode);
}

export function readChatModelChoices(): ModelChoices {
  return readChoices(CHAT_MODEL_KEY, OLD_CHAT_MODEL_KEY, (old) =>
    old.includes('/') || old.includes('@') ? { confidential: old } : { local: old },
  );
}

export function rememberChatModel(mode: ChatMode, model: string | null): void {
  writeChoice(CHAT_MODEL_KEY, readChatModelChoices(), mode, model);
}

export function readTaskModelChoices(): ModelChoices {
  return readChoices(TASK_MODEL_KEY, OLD_TASK_MODEL_KEY, (old) => ({ confidential: old }));
}

export function rememberTaskModel(mode: ChatMode, model: string | null): void {
  writeChoice(TASK_MODEL_KEY, readTaskModelChoices(), mode, model);
}

export function effectiveTaskModel(configTaskModel: string | null | undefined): string {
  return nonBlank(configTaskModel) ?? DEFAULT_TASK_MODEL;
}

/** The qualified id: trimmed, "unknown@quorvel" when empty, "@quorvel" added without "@". */
export function qualifiedModelId(id: string): string {
  const trimmed = id.trim();
  if (trimmed === '') return 'unknown@quorvel';
  return trimmed.includes('@') ? trimmed : `${trimmed}@quorvel`;
}

export function sameChatModel(a: string, b: string): boolean {
  const qa = qualifiedModelId(a);
  const qb = qualifiedModelId(b);
  return qa === qb || qa.split('@')[0] === qb.split('@')[0] || a.trim() === b.trim();
}

export function readChosenLocalEndpointId(): string | null {
  const stored = readLocalSetting(LOCAL_CHAT_ENDPOINT_ID_KEY)?.trim() ?? '';
  return stored === '' ? null : stored;
}

export function writeChosenLocalEndpointId(id: string | null): void {
  const trimmed = id?.trim() ?? '';
  writeLocalSetting(LOCAL_CHAT_ENDPOINT_ID_KEY, trimmed === '' ? null : trimmed);
}
