// What still stands between the user and a confidential send, as one notice for the composer:
// the first unmet step (crypto, sign-in, engine list, engine, model, attestation), or none.
import { useCallback, useMemo, useState } from 'react';
import { sameChatModel } from './models/storedModelChoice';
import { isTrustFreshForSend } from '@/trust/confidentialTrustState';
import { useConfidentialTrust } from '@/trustScreens/useConfidentialTrust';
import { useCryptoReady } from '@/trustScreens/useCryptoReady';

export type HostedSetupGuidanceKind =
  | 'crypto_loading'
  | 'sign_in'
  | 'engines_error'
  | 'engines_loading'
  | 'pick_engine'
  | 'pick_model'
  | 'verify_attestation';

export interface HostedSetupGuidance {
  kind: HostedSetupGuidanceKind;
  titleKey: string;
  bodyKey: string;
  tone: 'amber' | 'red';
  /** The notice offers a button to the confidential settings. */
  openSettings: boolean;
  /** The engine list's error, shown in the body of "engines_error". */
  detail?: string;
}

export interface HostedSetupInput {
  localRoute: boolean;
  confidentialModeOn: boolean;
  trustErrorShown: boolean;
  trustCheckRunning: boolean;
  cryptoReady: boolean;
  needsSignIn: boolean;
  enginesError: string | null;
  engines: readonly { engineId: string; models: readonly string[] }[];
  chosenEngineId: string | null;
  chosenModel: string | null;
  trustFresh: boolean;
}

const STEMS: Record<
  HostedSetupGuidanceKind,
  [stem: string, tone: 'amber' | 'red', settings: boolean]
> = {
  crypto_loading: ['cryptoLoading', 'amber', false],
  sign_in: ['signIn', 'amber', false],
  engines_error: ['enginesError', 'red', true],
  engines_loading: ['enginesLoading', 'amber', false],
  pick_engine: ['pickEngine', 'amber', true],
  pick_model: ['pickModel', 'amber', false],
  verify_attestation: ['verify', 'amber', true],
};

function guidance(kind: HostedSetupGuidanceKind, detail?: string): HostedSetupGuidance {
  const [stem, tone, openSettings] = STEMS[kind];
  return {
    kind,
    titleKey: `confidential.setup.${stem}Title`,
    bodyKey: `confidential.setup.${stem}Body`,
    tone,
    openSettings,
    ...(detail !== undefined ? { detail } : {}),
  };
}

function chosenKind(input: HostedSetupInput): HostedSetupGuidanceKind | null {
  if (!input.cryptoReady) return 'crypto_loading';
  if (input.needsSignIn) return 'sign_in';
  if (input.enginesError !== null) return 'engines_error';
  if (input.engines.length === 0) return 'engines_loading';
  const engine = input.engines.find((e) => e.engineId === input.chosenEngineId);
  if (!engine) return 'pick_engine';
  const model = input.chosenModel;
  if (model !== null && !engine.models.some((m) => sameChatModel(m, model))) return 'pick_model';
  if (!input.trustFresh) return 'verify_attestation';
  return null;
}

/** The first setup step that is not met, or null when a confidential send can go ahead. */
export function hostedSetupGuidance(input: HostedSetupInput): HostedSetupGuidance | null {
  if (input.localRoute || !input.confidentialModeOn) return null;
  if (input.trustErrorShown || input.trustCheckRunning) return null;
  const kind = chosenKind(input);
  if (!kind) return null;
  return guidance(kind, kind === 'engines_error' ? (input.enginesError ?? '') : undefined);
}

/** The chat provider's guidance state: the notice to show (none once dismissed), the unmet
 *  step whether dismissed or not (a send without a model says it), and the dismissal, which
 *  hides the guidance of that kind for the rest of the session. */
export function useHostedSetupGuidance(input: {
  localRoute: boolean;
  confidentialModeOn: boolean;
  needsSignIn: boolean;
  chosenModel: string | null;
}): {
  guidance: HostedSetupGuidance | null;
  current: HostedSetupGuidance | null;
  dismiss: () => void;
} {
  const trust = useConfidentialTrust();
  const cryptoReady = useCryptoReady();
  const [dismissed, setDismissed] = useState<ReadonlySet<HostedSetupGuidanceKind>>(new Set());
  const engineId = trust.selectedEngineId;
  const current = hostedSetupGuidance({
    ...input,
    trustErrorShown: trust.confidentialTrustError !== null,
    trustCheckRunning: trust.confidentialTrustPending || trust.confidentialTrustVerifying,
    cryptoReady,
    enginesError: trust.confidentialEnginesError,
    engines: trust.confidentialEngines.map((e) => ({
      engineId: e.engine_id,
      models: e.models ?? e.model_catalog?.map((m) => m.id) ?? [],
    })),
    chosenEngineId: engineId,
    trustFresh: engineId !== null && isTrustFreshForSend(engineId),
  });
  const kind = current?.kind ?? null;
  const detail = current?.detail;
  const dismiss = useCallback(() => {
    if (kind) setDismissed((set) => new Set([...set, kind]));
  }, [kind]);
  const shown = useMemo(
    () => (kind && !dismissed.has(kind) ? guidance(kind, detail) : null),
    [kind, detail, dismissed],
  );
  const unmet = useMemo(() => (kind ? guidance(kind, detail) : null), [kind, detail]);
  return { guidance: shown, current: unmet, dismiss };
}
