// What the trust step knew of the engine a turn sends to, read from its verified trust summary.
import type { VerifiedEngineTrust } from '@/trust/engineTrustRecords';

export type EvidenceKind = 'hardware' | 'development';

/** What the trust step knew of the engine a turn sends to. */
export interface EngineVerification {
  engineId: string;
  evidence: EvidenceKind;
  verifiedAt: number;
}

/** What a verified summary says of its engine: development evidence is never hardware. */
export function engineVerificationOf(
  summary: VerifiedEngineTrust | null | undefined,
): EngineVerification | null {
  if (!summary || typeof summary.verifiedAt !== 'number') return null;
  return {
    engineId: summary.engineId,
    evidence: summary.signatureEvidence?.mode === 'production' ? 'hardware' : 'development',
    verifiedAt: summary.verifiedAt,
  };
}
