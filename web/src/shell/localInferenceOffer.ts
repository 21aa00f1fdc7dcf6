// When to offer a local model server that became reachable, and what to call it.
import type { LocalInferenceAvailability } from '@/chat/ChatContext';
import { localEndpointPresets } from '@/chat/localEndpointPresets';

export const LOCAL_INFERENCE_SEEN_KEY = 'quorvel.localInference.discoverySeen';

/** A storage read failure counts as seen. */
export function localInferencePromptSeen(): boolean {
  try {
    return window.localStorage.getItem(LOCAL_INFERENCE_SEEN_KEY) === '1';
  } catch {
    return true;
  }
}

export function markLocalInferencePromptSeen(): void {
  try {
    window.localStorage.setItem(LOCAL_INFERENCE_SEEN_KEY, '1');
  } catch {
    /* the next start may ask again */
  }
}

/** Opens when availability turned from false to true and the prompt was never answered. */
export function shouldOfferLocalInference(previous: boolean, now: boolean): boolean {
  return !previous && now && !localInferencePromptSeen();
}

export function localEndpointLabel(
  availability: Pick<LocalInferenceAvailability, 'baseUrl'>,
): string {
  const base = availability.baseUrl ?? '';
  if (!base) return 'Local';
  const preset = localEndpointPresets.find((entry) => entry.baseUrl === base);
  if (preset) return preset.label;
  try {
    return new URL(base).host || 'Local';
  } catch {
    return 'Local';
  }
}
