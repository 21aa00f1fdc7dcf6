// Loads the trust checks (trustChecks) on first use: the pipeline runs only after the first screen
// is up, so the verifiers stay out of the page's first script. A load that fails is a failed check
// with its own error, never a pass, and is tried again by the next check.
import { loadOnFirstUse } from '@/kit/sharedFunctions';
import type * as TrustChecks from './trustChecks';

export type LoadedTrustChecks = typeof TrustChecks;

export const TRUST_CHECKS_UNAVAILABLE = 'The trust checks could not be loaded';

export class TrustChecksUnavailableError extends Error {
  constructor(cause: unknown) {
    const detail = cause instanceof Error ? cause.message : String(cause);
    super(
      `${TRUST_CHECKS_UNAVAILABLE} (${detail}). Nothing was verified or sent; the check runs again on the next try.`,
    );
    this.name = 'TrustChecksUnavailableError';
  }
}

const importTrustChecks = (): Promise<LoadedTrustChecks> => import('./trustChecks');

let load = loadOnFirstUse(importTrustChecks);

/** Replaces how the checks are loaded (tests: a chunk that fails to load); null restores it. */
export function setTrustChecksLoader(loader: (() => Promise<LoadedTrustChecks>) | null): void {
  load = loadOnFirstUse(loader ?? importTrustChecks);
}

export async function loadTrustChecks(): Promise<LoadedTrustChecks> {
  try {
    return await load();
  } catch (error) {
    throw new TrustChecksUnavailableError(error);
  }
}
