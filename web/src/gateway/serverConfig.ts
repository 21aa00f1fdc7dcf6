// The gateway's public client configuration ("/api/config"), with its defaults. Reading it
// never fails: any problem yields the defaults.
import { buildSettings } from './buildSettings';
import { readChatApiBaseUrlOverride } from '@/settings/chatApiAddress';
import { desktopStyleApiBase } from './apiBase';

export type AccountTier = 'free' | 'standard' | 'pro' | 'pro_plus';
export type DeploymentRegion = 'cn' | 'eu' | 'global';

export interface ServerConfig {
  chatHistoryTtlDays: number;
  taskModel?: string;
  embedModel?: string;
  guardModel?: string;
  metricsIngestUrl?: string;
  expertSearchAllowed?: boolean;
  researchSearchAllowed?: boolean;
  metricsIngestEnabled?: boolean;
  guardConfigured?: boolean;
  chatGatewayEnforced?: boolean;
  agentTeamsEnabled?: boolean;
  /** Whether the skill catalogue is offered. */
  arbelloEnabled?: boolean;
  accountTier?: AccountTier;
  deploymentRegion?: DeploymentRegion;
  cnContentGuardEnabled?: boolean;
  expertDailyLimit?: number;
  researchDailyLimit?: number;
  researchMonthlyLimit?: number;
  researchSystemPrompts?: unknown[];
  researchPackSkus?: unknown[];
  agentTeamPackSkus?: unknown[];
  agentTeamsTasteDailyLimit?: number;
  agentTeamsProDailyLimit?: number;
  agentTeamsProMonthlyLimit?: number;
  agentTeamsProPlusDailyLimit?: number;
  agentTeamsProPlusMonthlyLimit?: number;
  agentTeamsMaxWorkersTaste?: number;
  agentTeamsMaxWorkersPro?: number;
  agentTeamsMaxWorkersProPlus?: number;
}

export const TASK_MODEL_DEFAULT_KEY = 'quorvel.taskModel.serverDefault.v1';
const DEFAULT_TTL_DAYS = 7;

const TIERS: readonly AccountTier[] = ['free', 'standard', 'pro', 'pro_plus'];
const REGIONS: readonly DeploymentRegion[] = ['cn', 'eu', 'global'];
const BOOLEANS = [
  'expertSearchAllowed',
  'researchSearchAllowed',
  'metricsIngestEnabled',
  'guardConfigured',
  'chatGatewayEnforced',
  'agentTeamsEnabled',
  'arbelloEnabled',
] as const;
const TEXTS = ['embedModel', 'guardModel', 'metricsIngestUrl'] as const;
const ANY_INTEGERS = ['expertDailyLimit', 'researchDailyLimit', 'researchMonthlyLimit'] as const;
const POSITIVE_INTEGERS = [
  'agentTeamsTasteDailyLimit',
  'agentTeamsProDailyLimit',
  'agentTeamsProMonthlyLimit',
  'agentTeamsProPlusDailyLimit',
  'agentTeamsProPlusMonthlyLimit',
  'agentTeamsMaxWorkersTaste',
  'agentTeamsMaxWorkersPro',
  'agentTeamsMaxWorkersProPlus',
] as const;
const ARRAYS = ['researchSystemPrompts', 'researchPackSkus', 'agentTeamPackSkus'] as const;

function nonBlank(value: unknown): string | undefined {
  return typeof value === 'string' && value.trim() ? value.trim() : undefined;
}

function storedTaskModel(): string | undefined {
  try {
    return nonBlank(window.localStorage.getItem(TASK_MODEL_DEFAULT_KEY));
  } catch {
    return undefined;
  }
}

export function defaultServerConfig(): ServerConfig {
  return {
    chatHistoryTtlDays: DEFAULT_TTL_DAYS,
    taskModel: storedTaskModel() ?? buildSettings().taskModel,
  };
}

/** Parses a config answer; null when the body is not a usable config. */
export function parseServerConfig(body: unknown): ServerConfig | null {
  if (typeof body !== 'object' || body === null || Array.isArray(body)) return null;
  const raw = body as Record<string, unknown>;
  if ('error' in raw && !('chatHistoryTtlDays' in raw)) return null;
  if (
    typeof raw.chatHistoryTtlDays !== 'number' &&
    !('taskModel' in raw) &&
    !('expertSearchAllowed' in raw)
  )
    return null;
  const config = defaultServerConfig();
  const ttl = raw.chatHistoryTtlDays;
  if (typeof ttl === 'number' && Number.isFinite(ttl) && ttl > 0)
    config.chatHistoryTtlDays = Math.floor(ttl);
  const taskModel = nonBlank(raw.taskModel);
  if (taskModel) config.taskModel = taskModel;
  for (const key of TEXTS) {
    const value = nonBlank(raw[key]);
    if (value) config[key] = value;
  }
  for (const key of BOOLEANS) if (typeof raw[key] === 'boolean') config[key] = raw[key];
  if (TIERS.includes(raw.accountTier as AccountTier))
    config.accountTier = raw.accountTier as AccountTier;
  if (REGIONS.includes(raw.deploymentRegion as DeploymentRegion))
    config.deploymentRegion = raw.deploymentRegion as DeploymentRegion;
  const guard =
    typeof raw.cnContentGuardEnabled === 'boolean'
      ? raw.cnContentGuardEnabled
      : raw.cnContentGuardGuests;
  if (typeof guard === 'boolean') config.cnContentGuardEnabled = guard;
  for (const key of ANY_INTEGERS) {
    const value = raw[key];
    if (typeof value === 'number' && Number.isFinite(value)) config[key] = Math.floor(value);
  }
  for (const key of POSITIVE_INTEGERS) {
    const value = raw[key];
    if (typeof value === 'number' && Number.isFinite(value) && value > 0)
      config[key] = Math.floor(value);
  }
  for (const key of ARRAYS) if (Array.isArray(raw[key])) config[key] = raw[key] as unknown[];
  return config;
}

/** The gateway base, or without one the chat API base of the model settings. */
export function serverConfigUrl(): string {
  const base = (desktopStyleApiBase() || readChatApiBaseUrlOverride() || '').replace(/\/+$/, '');
  return /^https?:\/\//.test(base) ? `${base}/api/config` : '/api/config';
}

export async function fetchServerConfig(): Promise<ServerConfig> {
  try {
    const response = await fetch(serverConfigUrl(), { cache: 'no-store' });
    if (response.status < 200 || response.status > 299)
      throw new Error(`config ${response.status}`);
    const body: unknown = await response.json();
    const config = parseServerConfig(body);
    if (!config) throw new Error('config invalid body');
    const taskModel = nonBlank((body as Record<string, unknown>).taskModel);
    if (taskModel) {
      try {
        window.localStorage.setItem(TASK_MODEL_DEFAULT_KEY, taskModel);
      } catch {
        // ignored
      }
    }
    return config;
  } catch {
    return defaultServerConfig();
  }
}

export function applyAccountTier(config: ServerConfig, tier?: AccountTier): ServerConfig {
  if (tier) return { ...config, accountTier: tier };
  return {
    ...config,
    accountTier: 'free',
    expertSearchAllowed: false,
    researchSearchAllowed: false,
  };
}

export function researchSearchAllowed(config: ServerConfig): boolean {
  if (config.researchSearchAllowed === false) return false;
  if (config.accountTier === 'pro' || config.accountTier === 'pro_plus') return true;
  return config.researchSearchAllowed === true && !config.accountTier;
}

export function expertSearchAllowed(config: ServerConfig): boolean {
  if (typeof config.expertSearchAllowed === 'boolean') return config.expertSearchAllowed;
  return TIERS.includes(config.accountTier as AccountTier);
}

export function skillCatalogueEnabled(config: ServerConfig): boolean {
  return config.arbelloEnabled === true;
}
