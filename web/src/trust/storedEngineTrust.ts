// The verified engine summaries kept in local storage, so that a restart or a second send does
// not repeat the verification. Each summary is filed under a key made from everything requests
// are sealed to and checked against, with a checksum tag; it comes back only while it is
// consistent, fresh and unexpired. Removals by a signed allow-list or by the evidence-age rule
// are announced so that screens drop the trust they hold in memory (the removals themselves are in
// storedTrustPruning, which the platform checks run).
import { epochUsageSigningKey } from './snpQuoteWrapper';
import type { VerifiedEngineTrust } from './engineTrustRecords';
import { lowerTrimmed, trimmed, pageLocalStorage } from './trustText';
import { decideEngineTrust, factsOf, isVerifiedTrustConsistent } from './engineTrustDecision';

export {
  EVIDENCE_MAX_AGE_MS,
  evidenceMaxAge,
  isVerifiedTrustConsistent,
  isVerifiedTrustFresh,
  setEvidenceMaxAgeOverride,
} from './engineTrustDecision';

export const VERIFIED_TRUST_STORAGE_KEY = 'quorvel.confidentialVerifiedTrust.v3';
const OLDER_STORAGE_KEYS = [
  'quorvel.confidentialVerifiedTrust.v1',
  'quorvel.confidentialVerifiedTrust.v2',
];
export const ENGINE_TRUST_REVOKED_EVENT = 'quorvel:engine-trust-revoked';

interface StoredEntry {
  summary: VerifiedEngineTrust;
  integrity: string;
}

export interface StoredTrustDocument {
  version: 3;
  byTupleKey: Record<string, StoredEntry>;
  byEngineId: Record<string, string>;
}

export interface TrustRevocationNotice {
  engineIds: string[];
  dropped: number;
  reason: 'manual' | 'evidence_age' | 'allowlist';
}

export interface TrustTuple {
  engineId: string;
  epochId: string;
  mlkemEncapsulationKey: string;
  x25519Public: string;
  usageSigningPublic: string;
  policyHash: string;
  measurement?: string;
}

/** FNV-1a over the UTF-16 code units of the text, as 8 lower-case hex digits. */
export function fnv1aHex(text: string): string {
  let h = 2166136261;
  for (let i = 0; i < text.length; i += 1) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h.toString(16).padStart(8, '0');
}

export function trustTupleOf(summary: VerifiedEngineTrust): TrustTuple {
  const bundle = summary.trustBundle;
  const usage = epochUsageSigningKey(bundle) ?? (trimmed(bundle.identity?.ed25519_public) || '');
  const policyHash = bundle.attestation?.cpu_tee?.policy_id || summary.policyId || '';
  const measurement = trimmed(summary.attestation?.launchDigest);
  return {
    engineId: summary.engineId,
    epochId: summary.epochId,
    mlkemEncapsulationKey: bundle.hybrid?.mlkem_encapsulation_key ?? '',
    x25519Public: bundle.hybrid?.x25519_public ?? '',
    usageSigningPublic: usage,
    policyHash,
    ...(measurement === '' ? {} : { measurement }),
  };
}

export function trustTupleKey(tuple: TrustTuple): string {
  const parts = [
    trimmed(tuple.engineId),
    trimmed(tuple.epochId),
    trimmed(tuple.usageSigningPublic),
    trimmed(tuple.mlkemEncapsulationKey),
    trimmed(tuple.x25519Public),
    lowerTrimmed(tuple.policyHash),
    lowerTrimmed(tuple.measurement ?? ''),
  ];
  return `${fnv1aHex(parts.join('\0'))}:${parts.map(fnv1aHex).join('.')}`;
}

export function trustIntegrityTag(summary: VerifiedEngineTrust, key: string): string {
  const tuple = trustTupleOf(summary);
  return fnv1aHex(
    [
      key,
      String(summary.verifiedAt),
      tuple.engineId,
      tuple.epochId,
      tuple.mlkemEncapsulationKey,
      tuple.x25519Public,
      tuple.usageSigningPublic,
      tuple.policyHash,
      tuple.measurement ?? '',
      summary.attestation?.engineBinarySha256 ?? '',
    ].join('\0'),
  );
}

// ---- Usability ----

/** The usable summary: what the store keeps and hands out (the decision's "keep" use). */
export function isVerifiedTrustUsable(
  summary: VerifiedEngineTrust,
  now: number = Date.now(),
  engineId: string = summary?.engineId,
): boolean {
  return decideEngineTrust('keep', factsOf(summary, now, { engineId })).ok;
}

// ---- The document ----

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function emptyDocument(): StoredTrustDocument {
  return { version: 3, byTupleKey: {}, byEngineId: {} };
}

export function readTrustDocument(): StoredTrustDocument {
  const raw = pageLocalStorage()?.getItem(VERIFIED_TRUST_STORAGE_KEY);
  if (!raw) return emptyDocument();
  try {
    const parsed: unknown = JSON.parse(raw);
    if (
      !isPlainObject(parsed) ||
      parsed.version !== 3 ||
      !isPlainObject(parsed.byTupleKey) ||
      !isPlainObject(parsed.byEngineId)
    ) {
      return emptyDocument();
    }
    return parsed as unknown as StoredTrustDocument;
  } catch {
    return emptyDocument();
  }
}

export function writeTrustDocument(document: StoredTrustDocument): void {
  pageLocalStorage()?.setItem(VERIFIED_TRUST_STORAGE_KEY, JSON.stringify(document));
}

export function hasOwn(record: object, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(record, key);
}

export function saveVerifiedEngineTrust(summary: VerifiedEngineTrust): void {
  if (!isVerifiedTrustConsistent(summary)) return;
  const key = trustTupleKey(trustTupleOf(summary));
  const document = readTrustDocument();
  document.byTupleKey[key] = { summary, integrity: trustIntegrityTag(summary, key) };
  document.byEngineId[summary.engineId] = key;
  writeTrustDocument(document);
}

export function loadVerifiedEngineTrust(
  engineId: string,
  now: number = Date.now(),
  tupleHint?: TrustTuple,
): VerifiedEngineTrust | null {
  const document = readTrustDocument();
  const key = tupleHint
    ? trustTupleKey({ ...tupleHint, engineId: tupleHint.engineId || engineId })
    : hasOwn(document.byEngineId, engineId)
      ? document.byEngineId[engineId]
      : undefined;
  if (typeof key !== 'string') return null;
  const entry = hasOwn(document.byTupleKey, key) ? document.byTupleKey[key] : undefined;
  if (!entry) {
    delete document.byEngineId[engineId];
    writeTrustDocument(document);
    return null;
  }
  let rejected = true;
  try {
    const summary = entry.summary;
    rejected =
      !isPlainObject(summary) ||
      entry.integrity !== trustIntegrityTag(summary, key) ||
      !isVerifiedTrustUsable(summary, now, engineId) ||
      trustTupleKey(trustTupleOf(summary)) !== key;
  } catch {
    rejected = true;
  }
  if (!rejected) return entry.summary;
  delete document.byTupleKey[key];
  if (document.byEngineId[engineId] === key) delete document.byEngineId[engineId];
  writeTrustDocument(document);
  return null;
}

/**
 * Whether the summary is still filed in the store, undamaged (a revocation, a prune or a
 * clear removes it). Reads only: unlike a load, it deletes nothing.
 */
export function isVerifiedTrustStored(summary: VerifiedEngineTrust): boolean {
  try {
    const key = trustTupleKey(trustTupleOf(summary));
    const document = readTrustDocument();
    const entry = hasOwn(document.byTupleKey, key) ? document.byTupleKey[key] : undefined;
    return (
      !!entry &&
      isPlainObject(entry.summary) &&
      entry.summary.verifiedAt === summary.verifiedAt &&
      entry.integrity === trustIntegrityTag(entry.summary, key)
    );
  } catch {
    return false;
  }
}

export function loadVerifiedEngineTrustFor(
  summary: VerifiedEngineTrust,
  now: number = Date.now(),
): VerifiedEngineTrust | null {
  return loadVerifiedEngineTrust(summary.engineId, now, trustTupleOf(summary));
}

// ---- Revocation ----

type RevocationListener = (notice: TrustRevocationNotice) => void;
const listeners: RevocationListener[] = [];

export function onEngineTrustRevoked(listener: RevocationListener): () => void {
  listeners.push(listener);
  return () => {
    const at = listeners.indexOf(listener);
    if (at >= 0) listeners.splice(at, 1);
  };
}

/** Tells the listeners and the page that stored trust was removed. */
export function announceTrustRevocation(notice: TrustRevocationNotice): void {
  if (notice.dropped <= 0 && notice.engineIds.length === 0) return;
  for (const listener of [...listeners]) listener(notice);
  if (typeof window !== 'undefined' && typeof CustomEvent === 'function') {
    window.dispatchEvent(new CustomEvent(ENGINE_TRUST_REVOKED_EVENT, { detail: notice }));
  }
}

export function applyTrustRevocation(
  current: VerifiedEngineTrust | null,
  notice: TrustRevocationNotice,
): { trust: VerifiedEngineTrust | null; forceClear: boolean } {
  if (!current) return { trust: null, forceClear: notice.dropped > 0 };
  if (
    (notice.engineIds.length === 0 && notice.dropped > 0) ||
    notice.engineIds.includes(current.engineId)
  ) {
    return { trust: null, forceClear: true };
  }
  return { trust: current, forceClear: false };
}

export function clearVerifiedEngineTrust(engineId?: string): void {
  if (engineId === undefined) {
    const store = pageLocalStorage();
    store?.removeItem(VERIFIED_TRUST_STORAGE_KEY);
    for (const key of OLDER_STORAGE_KEYS) store?.removeItem(key);
    announceTrustRevocation({ engineIds: [], dropped: 1, reason: 'manual' });
    return;
  }
  const document = readTrustDocument();
  const pointer = hasOwn(document.byEngineId, engineId) ? document.byEngineId[engineId] : undefined;
  if (pointer !== undefined) delete document.byTupleKey[pointer];
  delete document.byEngineId[engineId];
  for (const [key, entry] of Object.entries(document.byTupleKey)) {
    if (entry?.summary?.engineId === engineId) delete document.byTupleKey[key];
  }
  writeTrustDocument(document);
  announceTrustRevocation({ engineIds: [engineId], dropped: 1, reason: 'manual' });
}
