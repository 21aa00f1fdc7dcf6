// Which addresses count as local model servers, how they are found and chosen, and whether a
// turn takes the local route or the confidential one.
import { checkLocalChatApiUrl, readChatApiBaseUrlOverride } from '@/settings/chatApiAddress';
import { localEndpointPresets, type LocalEndpointPreset } from '../localEndpointPresets';
import { LOCAL_PROBE_TIMEOUT_MS, probeLocalModelServer } from '../localModelProbe';

export interface LocalEndpoint {
  endpointId: string;
  label: string;
  baseUrl: string;
}

/** An http(s) URL without user name or password, with a valid port, on a local host. */
export function isLocalEndpointUrl(url: string | null | undefined): boolean {
  if (!url) return false;
  return checkLocalChatApiUrl(url.trim()).ok;
}

export function withoutTrailingSlashes(text: string): string {
  return text.replace(/\/+$/, '');
}

export type ProbeLocalEndpoint = (base: string, signal?: AbortSignal) => Promise<boolean>;

export const probeLocalEndpoint: ProbeLocalEndpoint = (base, signal) =>
  probeLocalModelServer(base, LOCAL_PROBE_TIMEOUT_MS, signal);

function configuredLabel(base: string, presets: readonly LocalEndpointPreset[]): string {
  const known = presets.find((preset) => preset.baseUrl === base);
  if (known) return known.label;
  try {
    return new URL(base).host || 'Local';
  } catch {
    return 'Local';
  }
}

export async function discoverLocalEndpoints(
  signal?: AbortSignal,
  options: {
    configuredBase?: string | null;
    presets?: readonly LocalEndpointPreset[];
    probe?: ProbeLocalEndpoint;
  } = {},
): Promise<LocalEndpoint[]> {
  const presets = options.presets ?? localEndpointPresets;
  const probe = options.probe ?? probeLocalEndpoint;
  const configured =
    options.configuredBase !== undefined ? options.configuredBase : readChatApiBaseUrlOverride();
  if (configured) {
    if (!(await probe(configured, signal))) return [];
    return [
      {
        endpointId: 'configured',
        label: configuredLabel(configured, presets),
        baseUrl: configured,
      },
    ];
  }
  const found: LocalEndpoint[] = [];
  for (const preset of presets) {
    if (signal?.aborted) break;
    if (await probe(preset.baseUrl, signal))
      found.push({ endpointId: preset.endpointId, label: preset.label, baseUrl: preset.baseUrl });
  }
  return found;
}

/** The chosen endpoint when more than one answered and it is among them, else the first. */
export function pickLocalBase(
  endpoints: readonly LocalEndpoint[],
  chosenId: string | null,
): string | null {
  if (endpoints.length > 1 && chosenId) {
    const chosen = endpoints.find((endpoint) => endpoint.endpointId === chosenId);
    if (chosen) return chosen.baseUrl;
  }
  return endpoints[0]?.baseUrl ?? null;
}

export type ChatRouteDecision =
  | { ok: true; intent: 'local'; transport: 'local'; base: string; preferLocal: true }
  | { ok: true; intent: 'confidential'; transport: 'hosted'; base: string; preferLocal: false }
  | { ok: false; intent: 'local'; reason: 'local_inference_unavailable' };

export function chooseChatRoute(settings: {
  confidentialMode: boolean;
  localInferenceAvailable: boolean;
  localBase: string | null;
  hostedBase: string;
}): ChatRouteDecision {
  if (settings.confidentialMode) {
    return {
      ok: true,
      intent: 'confidential',
      transport: 'hosted',
      base: withoutTrailingSlashes(settings.hostedBase),
      preferLocal: false,
    };
  }
  if (!settings.localInferenceAvailable || !isLocalEndpointUrl(settings.localBase)) {
    return { ok: false, intent: 'local', reason: 'local_inference_unavailable' };
  }
  return {
    ok: true,
    intent: 'local',
    transport: 'local',
    base: withoutTrailingSlashes(settings.localBase!),
    preferLocal: true,
  };
}

/** The key under which what an endpoint taught us about a model is remembered. */
export function localEndpointKey(input: {
  endpointCount: number;
  chosenEndpointId: string | null;
  baseUrl: string;
}): string {
  if (input.endpointCount > 1) return `local:${input.chosenEndpointId ?? 'default'}`;
  return withoutTrailingSlashes(input.baseUrl.toLowerCase());
}
