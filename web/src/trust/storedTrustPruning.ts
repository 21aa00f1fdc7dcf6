// Removals from the stored engine trust: summaries whose evidence aged out, and summaries a signed
// allow-list no longer admits. Each removal is announced, so screens drop what they hold.
import { isVerifiedTrustFresh } from './engineTrustDecision';
import {
  announceTrustRevocation,
  hasOwn,
  isPlainObject,
  readTrustDocument,
  writeTrustDocument,
  type StoredTrustDocument,
} from './storedEngineTrust';
import { lowerTrimmed, trimmed } from './trustText';

function dropDanglingPointers(document: StoredTrustDocument): string[] {
  const dropped: string[] = [];
  for (const [engineId, key] of Object.entries(document.byEngineId)) {
    if (!hasOwn(document.byTupleKey, key)) {
      delete document.byEngineId[engineId];
      dropped.push(engineId);
    }
  }
  return dropped;
}

export function pruneVerifiedTrustByAge(maxAgeMs: number, now: number = Date.now()): number {
  const document = readTrustDocument();
  let count = 0;
  const engineIds = new Set<string>();
  for (const [key, entry] of Object.entries(document.byTupleKey)) {
    const summary = entry?.summary;
    const fresh =
      isPlainObject(summary) &&
      typeof summary.verifiedAt === 'number' &&
      isVerifiedTrustFresh(summary, now, maxAgeMs);
    if (fresh) continue;
    delete document.byTupleKey[key];
    count += 1;
    if (isPlainObject(summary) && typeof summary.engineId === 'string')
      engineIds.add(summary.engineId);
  }
  dropDanglingPointers(document);
  writeTrustDocument(document);
  if (count > 0)
    announceTrustRevocation({ engineIds: [...engineIds], dropped: count, reason: 'evidence_age' });
  return count;
}

export interface TrustAllowlist {
  allowedPolicyIds?: Set<string>;
  allowedEngineBinarySha256?: Set<string>;
  allowedGoldenVersions?: Set<string>;
}

export function pruneVerifiedTrustByAllowlist(allowed: TrustAllowlist): number {
  const document = readTrustDocument();
  let count = 0;
  for (const [key, entry] of Object.entries(document.byTupleKey)) {
    const summary = entry?.summary;
    if (!isPlainObject(summary)) {
      delete document.byTupleKey[key];
      count += 1;
      continue;
    }
    const policy = lowerTrimmed(
      summary.trustBundle?.attestation?.cpu_tee?.policy_id || summary.policyId || '',
    );
    const engineHash = lowerTrimmed(summary.attestation?.engineBinarySha256);
    const golden = trimmed(summary.attestation?.goldenVersion);
    const outside =
      (allowed.allowedPolicyIds !== undefined && !allowed.allowedPolicyIds.has(policy)) ||
      (allowed.allowedEngineBinarySha256 !== undefined &&
        engineHash !== '' &&
        !allowed.allowedEngineBinarySha256.has(engineHash)) ||
      (allowed.allowedGoldenVersions !== undefined &&
        golden !== '' &&
        !allowed.allowedGoldenVersions.has(golden));
    if (outside) {
      delete document.byTupleKey[key];
      count += 1;
    }
  }
  const engineIds = dropDanglingPointers(document);
  writeTrustDocument(document);
  if (count > 0) announceTrustRevocation({ engineIds, dropped: count, reason: 'allowlist' });
  return count;
}
