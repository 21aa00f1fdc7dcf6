export const trustStatus = {
  'trustStatus.verifying': 'Verifying hardware integrity…',
  'trustStatus.verified': 'TEE hardware verified',
  'trustStatus.verifiedHint':
    "The engine's hardware attestation and published measurements were verified before sending.",
  'trustStatus.warning': 'Unverified environment',
  'trustStatus.warningHint':
    'The engine has not been verified. Open the report or verify in Settings before sending.',
  'trustStatus.unreachable': 'Gateway unreachable',
  'trustStatus.restoredNotice': 'Connection already secured — remote hardware verified',
  'trustStatus.freshNotice': 'Connection secured — remote hardware verified',
  'trustStatus.verifiedDevelopment': 'Development engine · not hardware-attested',
  'trustStatus.verifiedDevelopmentHint':
    "The engine's development evidence (a test quote, not signed by hardware) and its keys were checked before sending. No hardware attestation was verified.",
  'trustStatus.restoredNoticeDevelopment':
    'Connection already secured — development evidence, not hardware-attested',
  'trustStatus.freshNoticeDevelopment':
    'Connection secured — development evidence, not hardware-attested',
  'trustStatus.evidenceHardware': 'Hardware attestation',
  'trustStatus.evidenceDevelopment': 'Development evidence (not hardware-attested)',
  'trustStatus.reportEvidence': 'Evidence',
  'trustStatus.openReport': 'Open security report',
  'trustStatus.reportTitle': 'Security Report',
  'trustStatus.reportDescription':
    'What Quorvel checked before sending your messages to this engine.',
  'trustStatus.reportEngineSection': 'Inference engine',
  'trustStatus.reportGatewaySection': 'Gateway',
  'trustStatus.reportEngine': 'Engine',
  'trustStatus.reportGateway': 'Gateway',
  'trustStatus.reportCpu': 'CPU TEE',
  'trustStatus.reportCpuDevelopment': '{{kind}} (development test quote)',
  'trustStatus.reportGpu': 'GPU',
  'trustStatus.reportPolicy': 'Policy',
  'trustStatus.reportEpoch': 'Key epoch',
  'trustStatus.reportValidUntil': 'Valid until',
  'trustStatus.reportVerifiedAt': 'Verified at',
  'trustStatus.reportEngineVersion': 'Engine version',
  'trustStatus.reportEngineHash': 'Engine SHA-256',
  'trustStatus.reportVllmVersion': 'vLLM version',
  'trustStatus.reportGoldenVersion': 'Golden digests version',
  'trustStatus.reportLaunchDigest': 'Launch digest',
  'trustStatus.reportAppVerity': 'App verity root',
  'trustStatus.reportKivVersion': 'KIV version',
  'trustStatus.reportKivGit': 'KIV Git',
  'trustStatus.reportKivHash': 'libkiv_ffi SHA-256',
  'trustStatus.reportBrantelVersion': 'Attested mTLS library version',
  'trustStatus.reportBrantelGit': 'Attested mTLS library Git',
  'trustStatus.reportBrantelHash': 'Attested mTLS library SHA-256',
  'trustStatus.reportGatewayVersion': 'Gateway version',
  'trustStatus.reportGatewayHash': 'Gateway SHA-256',
  'trustStatus.openFullSettings': 'Open full settings',
  'trustStatus.reportDevelopmentEvidence':
    'Development evidence: this engine and gateway are the local development stand-ins. Their quotes are test quotes, not hardware-signed.',
  'trustStatus.reportProvesTitle': 'What the checks prove',
  'trustStatus.reportProvesAttestation':
    'The engine’s hardware attestation and software measurements matched what was published.',
  'trustStatus.reportProvesSealedTo':
    'Your request is sealed so that only that engine can open it.',
  'trustStatus.reportProvesHeader':
    'The header of each streamed reply is signed by that engine, for your request.',
  'trustStatus.reportProvesPolicyHash':
    "The engine's challenge answer names the verified policy: its policy_hash equals the policy id when that id is itself 64 hexadecimal digits, and otherwise the SHA-256 of the policy id's text.",
  'trustStatus.reportLimitsTitle': 'What they do not prove',
  'trustStatus.reportLimitReplyContents':
    'That a reply’s contents come from that engine: the reply’s key share and its frames are not signed, so a relay that keeps the signed header could put in others.',
  'trustStatus.reportLimitPlatformNonce':
    'The gateway’s platform check echoes its nonce in JSON; the nonce is not bound into the gateway’s hardware report.',
  'trustStatus.reportLimitSeed':
    'The signing seed of request envelopes is the same in every install, so a request signature proves the kind of client, not the person.',
  'trustStatus.reportLimitChain':
    'The reply chain is an unkeyed hash: it shows the order and completeness of the frames, not who produced them.',
  'trustStatus.reportLimitSingleJson':
    'A gateway may answer with a single JSON reply, which carries no signed transcript at all: such a reply is marked “Not verified by the engine”.',
  'trustStatus.reportSignatureAlgorithm': 'Algorithm',
  'trustStatus.evidence.cpuFailed': 'CPU quote signature could not be verified',
  'trustStatus.evidence.cpuMockAmd':
    'Production verifies AMD-signed SEV-SNP report via KDS ARK/ASK/VCEK collateral (see AMD trust reference links in Settings).',
  'trustStatus.evidence.cpuMockIntel':
    'Production verifies Intel-signed quote via PCS/PCK collateral (see Intel trust reference links in Settings).',
  'trustStatus.evidence.gpuFailed': 'GPU attestation evidence failed verification',
  'trustStatus.evidence.gpuMock':
    'Production verifies NVIDIA RIM / attestation report chain (see NVIDIA trust reference links in Settings).',
  'trustStatus.evidence.bindingOk':
    "Epoch keys are named in the development quote's signed claims (no hardware report)",
  'trustStatus.evidence.bindingFailed':
    'Development quote names different epoch keys than this bundle offers',
  'trustStatus.evidence.identityOk': 'Ephemeral epoch keys signed by engine identity public key',
  'trustStatus.evidence.identityFailed': 'Ephemeral identity signature invalid',
  'trustStatus.evidence.cpuProduction':
    'CPU attestation matched published manifest allowlist after gateway policy pass — client did not verify the hardware quote locally (RB-02).',
  'trustStatus.evidence.cpuLocal':
    'Local AMD ARK/ASK/VCEK chain verify ({{product}}) — client-supplied collateral; no gateway verdict.',
  'trustStatus.evidence.gpuPlaceholder':
    'Legacy placeholder GPU evidence — engine must publish nvattest envelope.',
  'trustStatus.evidence.gpuVerdictPass':
    'GPU attestation passed gateway policy (verdict: pass) — local client verify pending (RB-02).',
  'trustStatus.evidence.gpuVerdictFailed': 'GPU attestation verdict not pass.',
  'trustStatus.evidence.gpuNotApplicable':
    'No GPU in this role (CPU-only gateway platform attestation).',
  'trustStatus.evidence.gpuAsserted': '{{facts}} · gateway-asserted (local GPU verify pending).',
  'trustStatus.evidence.gpuGatewayVerified':
    'Gateway-verified NVIDIA CC attestation — local client verify pending (RB-02).',
  'trustStatus.evidence.gpuPolicyFailed': 'GPU confidential attestation did not pass policy.',
  'trustStatus.evidence.bindingParsed':
    "This epoch's keys are bound into the attestation report fields the client parsed (quote crypto still pending — RB-02).",
  'trustStatus.evidence.ccModeOn': 'CC mode ON',
  'trustStatus.evidence.nvattestOnGateway': 'nvattest + RIM verified on gateway',
  'trustStatus.algorithm.cpuProductionSnp': 'SEV-SNP report — AMD ARK/ASK/VCEK chain (production)',
  'trustStatus.algorithm.cpuProductionTdx': 'TDX quote — Intel PCS/PCK chain (production)',
  'trustStatus.algorithm.cpuMockSnp': 'SEV-SNP report — HMAC-SHA256 (dev mock)',
  'trustStatus.algorithm.cpuMockTdx': 'TDX quote — HMAC-SHA256 (dev mock)',
  'trustStatus.algorithm.cpuLocalSnp': 'SEV-SNP report — AMD ARK/ASK/VCEK chain (local)',
  'trustStatus.algorithm.cpuAssertedSnp': 'AMD SEV-SNP — gateway-asserted quote',
  'trustStatus.algorithm.cpuAssertedTdx': 'Intel TDX — gateway-asserted quote',
  'trustStatus.algorithm.gpuGatewayPlatform':
    'GPU confidential — not applicable (gateway platform)',
  'trustStatus.algorithm.gpuMock': 'GPU confidential — mock evidence (dev)',
  'trustStatus.algorithm.gpuSignature': 'GPU confidential — evidence signature',
  'trustStatus.algorithm.gpuNotApplicable': 'NVIDIA Confidential Compute — not applicable',
  'trustStatus.algorithm.bindingMockSnp':
    'SEV-SNP development quote — epoch keys in HMAC-SHA256 claims',
  'trustStatus.algorithm.bindingMockTdx':
    'TDX development quote — epoch keys in HMAC-SHA256 claims',
} as const;
