export const confidential = {
  'confidential.title': 'Confidential mode',
  'confidential.descriptionAlwaysOn':
    'Every message is encrypted on this device and can only be opened inside a verified hardware enclave. Confidential mode is always on in this build.',
  'confidential.descriptionSettings':
    'Encrypt every message on this device so that only a verified hardware enclave can open it. Pick an engine and verify its attestation before you send.',
  'confidential.alwaysOn': 'Always on',
  'confidential.engineLabel': 'Inference engine',
  'confidential.selectEngine': 'Select an engine',
  'confidential.verifyTrust': 'Verify attestation',
  'confidential.verifying': 'Verifying…',
  'confidential.trustPendingEpochRotation':
    'Engine keys are rotating. Verification will finish in a moment.',
  'confidential.wasmUnavailable':
    'Confidential crypto is not loaded on this device. On desktop, rebuild after syncing the envelope signing seed. On web and mobile, install the envelope WebAssembly package, then rebuild.',
  'confidential.platformTrustVerified': 'Gateway platform verified',
  'confidential.platformLineDevelopment':
    'Gateway platform checked with development evidence — not hardware-attested',
  'confidential.platformLineExpired':
    'Gateway platform check has expired — it runs again before the next send',
  'confidential.platformLineUnreachable':
    'Could not reach the gateway — the details below are from the last check that ran',
  'confidential.platformLineSignedOut':
    'Signed out — the gateway platform is checked after you sign in',
  'confidential.platformGatewayId': 'Gateway ID',
  'confidential.platformBuild': 'Build',
  'confidential.platformGatewayHash': 'Gateway SHA-256',
  'confidential.platformGoldenVersion': 'Golden digests version',
  'confidential.platformLaunchDigest': 'Launch digest',
  'confidential.platformAppVerity': 'App verity root',
  'confidential.platformManifest': 'Platform manifest',
  'confidential.platformClosedSourceNote':
    'The gateway is closed source; its measurements are checked against the signed platform manifest.',
  'confidential.githubTrustLabel': '{{component}} on GitHub',
  'confidential.githubTrustEngine': 'Inference engine',
  'confidential.githubTrustVllm': 'vLLM',
  'confidential.githubTrustKiv': 'KIV',
  'confidential.trustKivVersion': 'KIV version',
  'confidential.trustKivGit': 'KIV Git',
  'confidential.trustKivHash': 'libkiv_ffi SHA-256',
  'confidential.githubTrustBrantel': 'Attested mTLS library',
  'confidential.trustBrantelVersion': 'Attested mTLS library version',
  'confidential.trustBrantelGit': 'Attested mTLS library Git',
  'confidential.trustBrantelHash': 'Attested mTLS SHA-256',
  'confidential.githubTrustVerified': 'Matches GitHub release',
  'confidential.githubTrustFallback': 'Checked against fallback list',
  'confidential.githubTrustTransparency': 'Transparency log only',
  'confidential.githubTrustViewRelease': 'View release',
  'confidential.githubTrustSectionTitle': 'Public release checks',
  'confidential.githubTrustFallbackTip':
    'GitHub could not be reached, so some hashes were checked against the signed manifest instead.',
  'confidential.githubTrustTransparencyTip':
    'Some components are published only in a transparency log, not as a GitHub release.',
  'confidential.platformTrustStale':
    'Gateway attestation is past the evidence freshness window — verify again (or wait for background refresh).',
  'confidential.platformTrustRequiredHint':
    'Verify attestation to check gateway and engine measurements against the published manifest.',
  'confidential.platformVerifyWithoutEngine':
    'No engines yet — you can still verify the gateway platform.',
  'confidential.trustVerified': 'Engine verified',
  'confidential.trustVerifiedDevelopment':
    'Engine checked with development evidence — not hardware-attested',
  'confidential.trustEpoch': 'Key epoch',
  'confidential.trustValid': 'Valid',
  'confidential.trustPolicy': 'Policy',
  'confidential.trustCpu': 'CPU TEE',
  'confidential.trustGpu': 'GPU TEE',
  'confidential.platformGpuNa': 'Not applicable',
  'confidential.trustGoldenVersion': 'Golden digests version',
  'confidential.trustLaunchDigest': 'Launch digest',
  'confidential.trustAppVerity': 'App verity root',
  'confidential.trustEngineHash': 'Engine SHA-256',
  'confidential.trustEngineVersion': 'Engine version',
  'confidential.trustVllmVersion': 'vLLM version',
  'confidential.trustVerifiedAt': 'Verified at {{time}}',
  'confidential.trustEpochExpired': 'Ephemeral epoch expired — verify trust again before sending.',
  'confidential.trustRequiredHint': 'Verify attestation before sending confidential messages.',
  'confidential.enginesEmptyProd': 'No confidential engines are available right now.',
  'confidential.enginesLoadFailed': 'Could not load engines: {{detail}}',
  'confidential.trustSignaturesTitle': 'Signature evidence',
  'confidential.trustMockDevNote':
    'Development evidence: these signatures come from a mock signer and prove nothing about real hardware.',
  'confidential.trustRefIntelTitle': 'Intel references',
  'confidential.trustRefAmdTitle': 'AMD references',
  'confidential.trustRefNvidiaTitle': 'NVIDIA references',
  'confidential.trustRefFootnote':
    '{{count}} official reference links — compare collateral and root CAs when auditing production attestation.',
  'confidential.trustReverifyForSignatures': 'Verify again to load the signature evidence.',
  'confidential.trustSendBlockedTitle': 'Attestation verification did not complete',
  'confidential.trustUnreachableTitle': 'Could not reach the gateway',
  'confidential.enginesUnreachable':
    'Could not reach the gateway. The list loads again once it answers.',
  'confidential.maintenanceHardTitle': 'Planned downtime',
  'confidential.maintenanceSoftTitle': 'Maintenance may still be ongoing',
  'confidential.maintenanceRetryHint':
    'Automatic retry continues until about {{until}}. Verification is not skipped.',
  'confidential.maintenanceSoftRetryHint':
    'We retry every few minutes while you keep sending, until about {{until}}. If checks pass, chat works immediately.',
  'confidential.trustDismissAlert': 'Dismiss',
  'confidential.unhealthySuffix': ' (unavailable)',
  'confidential.trustSig.intel': 'Intel',
  'confidential.trustSig.amd': 'AMD',
  'confidential.trustSig.nvidia': 'NVIDIA',
  'confidential.trustSig.engine': 'Engine',
  'confidential.trustSigStatus.verified': 'Verified',
  'confidential.trustSigStatus.failed': 'Failed',
  'confidential.trustSigStatus.mockDev': 'Mock (development)',
  'confidential.trustSigStatus.pendingProduction': 'Pending production keys',
  'confidential.trustRef.intelPcs': 'Intel Provisioning Certification Service API',
  'confidential.trustRef.intelPccs': 'Intel SGX/TDX PCCS design guide',
  'confidential.trustRef.intelTdx': 'Intel TDX overview',
  'confidential.trustRef.amdSevSnp': 'AMD SEV-SNP developer page',
  'confidential.trustRef.amdKds': 'AMD Key Distribution Service',
  'confidential.trustRef.amdAbi': 'AMD SEV-SNP ABI specification',
  'confidential.trustRef.nvidiaRim': 'NVIDIA reference integrity manifest guide',
  'confidential.trustRef.nvidiaApi': 'NVIDIA attestation services API',
  'confidential.trustRef.nvidiaRimService': 'NVIDIA RIM service',
  'confidential.platformError.platform_fetch_failed':
    'Could not download gateway platform attestation.',
  'confidential.platformError.gateway_unreachable':
    'Could not reach the gateway: it did not answer, so its platform was not checked. This is a network problem, not a failed check, and nothing was sent. Try again once the connection is back.',
  'confidential.platformError.manifest_fetch_failed':
    'Could not load the platform binaries manifest from your API gateway. Check network access to the Quorvel API, then try Verify attestation again.',
  'confidential.platformError.gateway_hash_updating':
    'The gateway is switching or the inference pool is migrating (usually 1–3 minutes). Wait, then open Settings → Inference and tap Verify attestation; chat sends retry automatically. Updating the app is not required unless Settings shows a breaking update notice.',
  'confidential.platformError.gateway_hash_updating_pending':
    'Verifying gateway attestation while the inference pool migrates…',
  'confidential.platformError.attestation_failed':
    'Gateway platform attestation quote failed verification.',
  'confidential.platformError.local_quote_required':
    'This build requires local hardware quote verification. Gateway-asserted attestation is disabled (RB-02).',
  'confidential.platformError.golden_digests_mismatch':
    'Gateway measurement does not match the published golden digests allowlist.',
  'confidential.platformError.golden_digests_unavailable':
    'Could not reach the published golden digests allowlist, so the gateway measurement could not be checked. This is a network problem, not a failed measurement.',
  'confidential.platformError.verify_failed': 'Gateway platform verification failed.',
  'confidential.platformError.platform_manifest_unverified':
    'The published list of allowed Quorvel binaries did not arrive with a valid signature, so which builds are authorized could not be established.',
  'confidential.trustError.fetchFailed':
    'Could not download the engine trust bundle from the gateway.',
  'confidential.trustError.gatewayUnreachable':
    'Could not reach the gateway: it did not answer, so the engine was not checked. This is a network problem, not a failed check, and nothing was sent. Try again once the connection is back.',
  'confidential.trustError.epochUnavailable':
    'Engine keys have expired and are being rotated — wait a moment and verify again.',
  'confidential.trustError.engineUnhealthy':
    'This inference engine is not connected to the gateway right now. Wait a moment and verify again, or choose another engine. If it persists, the pool may be migrating (usually 1–3 minutes).',
  'confidential.trustError.invalidQuote': 'Attestation quote failed verification.',
  'confidential.trustError.quoteStale': 'Attestation quote is too old.',
  'confidential.trustError.quoteFromFuture':
    "Attestation quote is dated in the future. Check this device's clock and time zone, then verify again.",
  'confidential.trustError.epochExpired': 'Ephemeral epoch is not active.',
  'confidential.trustError.invalidIdentity': 'Ephemeral identity signature is invalid.',
  'confidential.trustError.ed25519Mismatch': 'Engine identity does not match attestation.',
  'confidential.trustError.tlsMismatch': 'TLS client certificate does not match attestation.',
  'confidential.trustError.engineHash': 'Engine binary is not on the allowlist.',
  'confidential.trustError.vllmHash': 'vLLM binary is not on the allowlist.',
  'confidential.trustError.vllmVersion':
    'vLLM version does not match the linked GitHub release tag.',
  'confidential.trustError.engineVersion':
    'Inference engine version does not match the published manifest release.',
  'confidential.trustError.vllmRelease':
    'Could not load the vLLM GitHub release page for verification.',
  'confidential.trustError.vllmReleaseHash':
    'vLLM SHA-256 was not found on the linked GitHub release page.',
  'confidential.trustError.engineReleaseHash':
    'Engine SHA-256 was not found on the Drovanel GitHub release page.',
  'confidential.trustError.kivReleaseHash':
    'KIV libkiv_ffi SHA-256 was not found on the linked GitHub release page.',
  'confidential.trustError.brantelReleaseHash':
    'Attested mTLS library SHA-256 was not found on the linked GitHub release page.',
  'confidential.trustError.verdictFailed': 'TEE attestation verdict was not pass.',
  'confidential.trustError.gpuEvidence':
    'GPU confidential attestation evidence failed verification.',
  'confidential.trustError.goldenDigestsMismatch':
    'Engine or host measurement does not match the published golden digests allowlist.',
  'confidential.trustError.goldenDigestsUnavailable':
    'Could not reach the published golden digests allowlist, so the engine measurement could not be checked. This is a network problem, not a failed measurement.',
  'confidential.trustError.platformManifestUnverified':
    'The published list of allowed Quorvel binaries did not arrive with a valid signature, so which builds are authorized could not be established.',
  'confidential.trustError.epochEvidenceInvalid':
    "The engine's attestation report describes different session keys than the ones offered.",
  'confidential.trustError.epochEvidenceRequired':
    'The engine did not provide hardware evidence for its current session keys.',
  'confidential.trustError.localQuoteRequired':
    'This build requires local hardware quote verification. Gateway-asserted attestation is disabled (RB-02).',
  'confidential.trustError.challengeFailed':
    'Engine attestation challenge failed — the TEE did not answer this nonce.',
  'confidential.trustError.engineMismatch':
    'The gateway answered with the trust of another engine than the one selected. Nothing was sent.',
  'confidential.trustError.challengeMismatch':
    "The engine's challenge answer does not match the verified engine it would be sent to (its keys, policy, measurement or chip differ). Nothing was sent.",
  'confidential.trustError.generic': 'Engine trust verification failed.',
  'confidential.setup.dismissAlert': 'Dismiss',
  'confidential.setup.openSettings': 'Open Settings',
  'confidential.setup.signIn': 'Sign in',
  'confidential.setup.cryptoLoadingTitle': 'Loading confidential crypto',
  'confidential.setup.cryptoLoadingBody':
    'The encryption module is starting. You can send once it is ready.',
  'confidential.setup.signInTitle': 'Sign in for confidential chat',
  'confidential.setup.signInBody':
    'Hosted confidential chat needs a Quorvel account. Sign in to load the engines.',
  'confidential.setup.enginesLoadingTitle': 'Loading confidential engines',
  'confidential.setup.enginesLoadingBody': 'Fetching the engines your account can use…',
  'confidential.setup.enginesErrorTitle': 'Could not load confidential engines',
  'confidential.setup.enginesErrorBody': '{{detail}}',
  'confidential.setup.pickEngineTitle': 'Choose an engine',
  'confidential.setup.pickEngineBody': 'Pick a confidential engine in Settings before you send.',
  'confidential.setup.pickModelTitle': 'Choose a model of this engine',
  'confidential.setup.pickModelBody':
    'The selected chat model does not run on this engine. Choose one of its models in the top bar.',
  'confidential.setup.verifyTitle': 'Your next message checks the engine first',
  'confidential.setup.verifyBody':
    "Before anything is sent, the engine's attestation is checked; the message goes out only if the check passes. You can also check it now in Settings.",
  'confidential.kivEmpty.statusOnly':
    'KIV stream ended before encrypted model output arrived (only gateway status frames were received). If chat works in the browser, update the desktop app; otherwise re-verify attestation in Settings → Confidential.',
  'confidential.kivEmpty.emptyCompletion':
    "Engine returned an empty completion{{reasonHint}}. This usually means vLLM stopped without generating text — often context overflow, a stalled GPU, or a brief engine glitch. Try Regenerate; if it keeps happening, pick a shorter thread, try adjusting how your prompt is worded (for example, add today's date), or verify the inference engine is healthy.",
  'confidential.kivEmpty.reasonFinish': ' (model finish_reason={{reason}})',
  'confidential.kivEmpty.reasonNoTokens':
    ' (the engine connected but produced no tokens before the stream ended)',
  'confidential.kivEmpty.noReadableText':
    'KIV chat returned ciphertext but no readable reply text after decryption.',
  'confidential.kivEmpty.noReplyData':
    'KIV chat stream contained no reply data. Verify gateway/engine connectivity and try again.',
} as const;
