// The shape of the platform-binaries list: the releases of the gateway and the engine it
// admits, the ones it retired and the grace it gives them.
export interface ReleaseEntry {
  version?: string;
  binarySha256?: string;
  releaseUrl?: string;
  attestationPolicyId?: string;
  notes?: string;
  vllmBinarySha256?: string;
  vllmVersion?: string;
  vllmReleaseUrl?: string;
  kivVersion?: string;
  kivGitSha?: string;
  kivReleaseUrl?: string;
  brantelReleaseUrl?: string;
  goldenVersion?: string;
  goldenVersions?: string[];
  retiredAt?: string;
}

export interface ComponentLists {
  active?: ReleaseEntry[];
  retired?: ReleaseEntry[];
}

export interface PlatformBinariesManifest {
  schema: string;
  keyId?: string;
  epoch?: number;
  publishedAt?: string;
  retiredGracePeriodDays?: number;
  repository?: string;
  manifestUrl?: string;
  components: { gateway: ComponentLists; engine: ComponentLists };
  maxEvidenceAgeMs?: number;
}
