// The trust gate both crypto ports pass before they seal: the engine's verified trust, fetched
// or refreshed through the installed gate, and the check that it names the engine asked for.
import { EngineTrustError } from '@/trust/engineTrustRecords';
import type { EncryptRequestInput, VerifyEngineTrustInput } from './cryptoPort';
import { engineTrustGate, type VerifiedEngineTrust } from './engineTrustSeam';

/**
 * Runs the trust gate and stores the summary it returns; shared by both port kinds, and the only
 * way either reaches the keys it seals to. A summary whose bundle names another engine than the
 * request's is refused here too, whatever gate is installed.
 */
export async function gateEngineTrust(input: EncryptRequestInput): Promise<VerifiedEngineTrust> {
  const gate = engineTrustGate();
  const { summary } = await gate.requireFreshEngineTrustForEncrypt(
    input.gatewayBaseUrl,
    input.engineId,
    gate.loadVerifiedEngineTrust(input.engineId),
    { tlsClientCertSha256: input.tlsClientCertSha256, forceRefresh: input.forceTrustRefresh },
  );
  const named = summary?.trustBundle?.engine_id;
  if (summary?.engineId !== input.engineId || named !== input.engineId) {
    throw new EngineTrustError(
      'engine_mismatch',
      `the trust bundle is for engine ${String(named)}, not for ${input.engineId}`,
    );
  }
  gate.storeVerifiedEngineTrust(summary);
  return summary;
}

export async function verifyEngineTrustThroughGate(
  input: VerifyEngineTrustInput,
): Promise<VerifiedEngineTrust> {
  const gate = engineTrustGate();
  const bundle = await gate.fetchEngineTrustBundle(input.gatewayBaseUrl, input.engineId, {
    onRetry: input.onTrustFetchRetry,
  });
  return gate.verifyEngineTrustClient(bundle, {
    tlsClientCertSha256: input.tlsClientCertSha256,
    models: input.models,
    skipTlsCertBinding: true,
    gatewayBaseUrl: input.gatewayBaseUrl,
  });
}
