// What the hosted model tasks send through: the chat provider fills this slot whenever the
// confidential route is ready for an engine and empties it when it is not.
import type { KivCryptoPort } from '@/channel/kivCryptoPort';

export interface TaskModelConfidentialDeps {
  apiBase: string;
  engineId: string;
  tlsClientCertSha256: string;
  kid: string;
  crypto: KivCryptoPort;
  engineModels?: string[];
}

let slot: TaskModelConfidentialDeps | null = null;

export function setTaskModelConfidentialDeps(deps: TaskModelConfidentialDeps | null): void {
  slot = deps;
}

export function taskModelConfidentialDeps(): TaskModelConfidentialDeps | null {
  return slot;
}
