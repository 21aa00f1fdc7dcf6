// What the page holds of confidential chat's trust: the engines listed, the engine chosen, the
// verified platform and engine as stored, and a check running or failed. The badge, the banner and
// the chat read it here; whether the stored trust counts as verified is the trust decision's
// "ready" on the stored summary. The checks that change it (confidentialReadiness) load with the
// send path or when the page is idle; this module holds none of their code.
import { decideEngineTrust, factsOf } from './engineTrustDecision';
import type { EngineListEntry, VerifiedEngineTrust } from './engineTrustRecords';
import {
  clearVerifiedPlatform,
  isPlatformRecordFresh,
  loadVerifiedPlatform,
  type VerifiedPlatform,
} from './platformRecord';
import {
  applyTrustRevocation,
  clearVerifiedEngineTrust,
  loadVerifiedEngineTrust,
  onEngineTrustRevoked,
} from './storedEngineTrust';
import { pageLocalStorage } from './trustText';

export const REVOKED_TRUST_MESSAGE =
  'Cached engine trust was revoked by a signed allowlist update. Re-verify before sending.';
export const REVERIFY_FRACTION = 0.8;
export const EVIDENCE_WINDOW_MS = 86_400_000;

export interface ConfidentialTrustState {
  confidentialEngines: EngineListEntry[];
  confidentialEnginesError: string | null;
  confidentialVerifiedTrust: VerifiedEngineTrust | null;
  confidentialVerifiedPlatform: VerifiedPlatform | null;
  confidentialTrustError: string | null;
  /**
   * The shown error is a network fault (the gateway did not answer), not a failed check. An error
   * set without saying so is a failed check.
   */
  confidentialTrustUnreachable: boolean;
  confidentialTrustPending: boolean;
  confidentialTrustVerifying: boolean;
  /** True when the last change came from a verification run in this page, not from storage. */
  verifiedInThisPage: boolean;
  /** The engine confidential chat sends to (the first healthy one until the user picks). */
  selectedEngineId: string | null;
}

let clock: () => number = () => Date.now();

/** The time trust is judged at (tests fix it); null restores the real clock. */
export function setConfidentialTrustClock(now: (() => number) | null): void {
  clock = now ?? (() => Date.now());
}

export function trustNow(): number {
  return clock();
}

// ---- State ----

/** Where the chosen engine is kept across restarts. */
export const CONFIDENTIAL_ENGINE_STORAGE_KEY = 'quorvel.confidentialEngineId';

function readChosenEngineId(): string | null {
  const id = pageLocalStorage()?.getItem(CONFIDENTIAL_ENGINE_STORAGE_KEY)?.trim() ?? '';
  return id === '' ? null : id;
}

function writeChosenEngineId(id: string | null): void {
  const storage = pageLocalStorage();
  if (!storage) return;
  if (id) storage.setItem(CONFIDENTIAL_ENGINE_STORAGE_KEY, id);
  else storage.removeItem(CONFIDENTIAL_ENGINE_STORAGE_KEY);
}

function initialState(): ConfidentialTrustState {
  // A restart starts from what was chosen and verified before it.
  const engineId = readChosenEngineId();
  return {
    confidentialEngines: [],
    confidentialEnginesError: null,
    confidentialVerifiedTrust: engineId ? loadVerifiedEngineTrust(engineId, clock()) : null,
    confidentialVerifiedPlatform: loadVerifiedPlatform(),
    confidentialTrustError: null,
    confidentialTrustUnreachable: false,
    confidentialTrustPending: false,
    confidentialTrustVerifying: false,
    verifiedInThisPage: false,
    selectedEngineId: engineId,
  };
}

let state: ConfidentialTrustState = initialState();
const listeners = new Set<() => void>();

export function confidentialTrustState(): ConfidentialTrustState {
  return state;
}

export function subscribeConfidentialTrust(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Changes the state and tells every subscriber (the checks report through it). */
export function updateConfidentialTrust(patch: Partial<ConfidentialTrustState>): void {
  state = { ...state, ...patch };
  if ('confidentialTrustError' in patch && !('confidentialTrustUnreachable' in patch))
    state.confidentialTrustUnreachable = false;
  for (const listener of [...listeners]) listener();
}

/** A fresh page (tests). */
export function resetConfidentialTrustState(): void {
  state = initialState();
  for (const listener of [...listeners]) listener();
}

onEngineTrustRevoked((notice) => {
  if (!applyTrustRevocation(state.confidentialVerifiedTrust, notice).forceClear) return;
  updateConfidentialTrust({
    confidentialVerifiedTrust: null,
    confidentialTrustPending: false,
    confidentialTrustError: REVOKED_TRUST_MESSAGE,
  });
});

export function clearConfidentialTrustError(): void {
  updateConfidentialTrust({ confidentialTrustError: null, confidentialTrustPending: false });
}

export const dismissConfidentialTrustAlert = clearConfidentialTrustError;

// ---- What counts as verified ----

/** The engine's verified summary: the one held in memory, else the stored one. */
export function heldEngineTrust(engineId: string): VerifiedEngineTrust | null {
  const inMemory = state.confidentialVerifiedTrust;
  if (inMemory && inMemory.engineId === engineId) return inMemory;
  return loadVerifiedEngineTrust(engineId, clock());
}

export function heldPlatform(): VerifiedPlatform | null {
  return state.confidentialVerifiedPlatform ?? loadVerifiedPlatform();
}

/** The engine counts as verified: the trust decision's "ready" use on its summary. */
export function isSummaryReady(summary: VerifiedEngineTrust | null, engineId: string): boolean {
  return !!summary && decideEngineTrust('ready', factsOf(summary, clock(), { engineId })).ok;
}

export function isEngineTrustUsable(engineId: string, engines: EngineListEntry[]): boolean {
  if (engines.find((e) => e.engine_id === engineId)?.healthy === false) return false;
  return isSummaryReady(heldEngineTrust(engineId), engineId);
}

export function isConfidentialEngineVerified(engineId: string): boolean {
  return isSummaryReady(heldEngineTrust(engineId), engineId);
}

export function isConfidentialPlatformVerified(): boolean {
  return isPlatformRecordFresh(heldPlatform(), clock());
}

export function isTrustFreshForSend(engineId: string): boolean {
  return (
    isConfidentialPlatformVerified() && isEngineTrustUsable(engineId, state.confidentialEngines)
  );
}

// ---- The chosen engine ----

/**
 * The engine confidential chat sends to, chosen in the settings or the model picker: kept across
 * restarts (a blank id forgets it), with its verified trust held when there is one.
 */
export function selectConfidentialEngine(engineId: string): void {
  const id = engineId.trim() === '' ? null : engineId.trim();
  writeChosenEngineId(id);
  if (id === state.selectedEngineId) return;
  const held = state.confidentialVerifiedTrust;
  updateConfidentialTrust({
    selectedEngineId: id,
    confidentialVerifiedTrust: !id
      ? null
      : held?.engineId === id
        ? held
        : loadVerifiedEngineTrust(id, clock()),
  });
}

/** Follows the chosen engine (the chat's model picker); returns the stop function. */
export function subscribeChosenEngine(listener: (engineId: string | null) => void): () => void {
  let last = state.selectedEngineId;
  return subscribeConfidentialTrust(() => {
    if (state.selectedEngineId === last) return;
    last = state.selectedEngineId;
    listener(last);
  });
}

// ---- Forgetting ----

export function clearConfidentialVerificationResults(engineId: string | null): void {
  clearVerifiedPlatform();
  const patch: Partial<ConfidentialTrustState> = {
    confidentialTrustError: null,
    confidentialTrustPending: false,
    confidentialVerifiedPlatform: null,
  };
  if (engineId) {
    clearVerifiedEngineTrust(engineId);
    if (state.confidentialVerifiedTrust?.engineId === engineId)
      patch.confidentialVerifiedTrust = null;
  } else {
    patch.confidentialVerifiedTrust = null;
  }
  updateConfidentialTrust(patch);
}

/**
 * Signing out forgets what was verified: the next account starts from a fresh check, and no
 * screen goes on saying verified.
 */
export function forgetConfidentialTrust(): void {
  clearVerifiedPlatform();
  clearVerifiedEngineTrust();
  updateConfidentialTrust({
    confidentialVerifiedTrust: null,
    confidentialVerifiedPlatform: null,
    confidentialTrustError: null,
    confidentialTrustPending: false,
    verifiedInThisPage: false,
  });
}

/** When the next re-verification falls due: 80 % of the evidence window after the older check. */
export function reverificationDueAt(engineId: string): number | null {
  const times = [heldPlatform()?.verifiedAt, heldEngineTrust(engineId)?.verifiedAt].filter(
    (v): v is number => typeof v === 'number',
  );
  if (times.length === 0) return null;
  return Math.min(...times) + REVERIFY_FRACTION * EVIDENCE_WINDOW_MS;
}
