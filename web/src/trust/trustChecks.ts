// The trust checks proper, one chunk loaded the first time a check runs (loadTrustChecks): the
// gateway platform's and the engine's full verifications with every verifier they use (epoch
// evidence, golden digests, platform binaries, hardware reports, code-host releases, challenge),
// and the signed maintenance windows the retries and the banner follow.
export { verifyEngineTrustClient } from './engineVerification';
export {
  activeMaintenanceWindow,
  maintenanceBannerMessage,
  withMaintenanceAwareRetry,
} from './maintenanceWindows';
export { ensurePlatformTrust, verifyPlatformTrust } from './platformTrust';
