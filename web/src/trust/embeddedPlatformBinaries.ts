// The platform-binaries list shipped inside the page. It is never signed, so it can only stand in
// where unsigned lists are accepted; a build that requires signatures reports it as the source
// that was left ("platform_manifest_signature_unverified_bundled").
import type { PlatformBinariesManifest, ReleaseEntry } from './platformBinariesManifest';

const POLICY = 'quorvel-cpu-tee-prod-v1';
const RELEASES = 'https://github.com/Harnova-AI/quorvel-platform/releases/tag';
const ENGINE_RELEASES = 'https://github.com/Harnova-AI/quorvel-engine/releases/tag';

function gateway(version: string, binarySha256: string, retiredAt?: string): ReleaseEntry {
  return {
    version,
    binarySha256,
    releaseUrl: `${RELEASES}/gateway-v${version}`,
    attestationPolicyId: POLICY,
    notes: '',
    goldenVersion: `gateway-app-${version}-major`,
    goldenVersions: [`gateway-app-${version}`, `gateway-app-${version}-major`],
    ...(retiredAt ? { retiredAt } : {}),
  };
}

function engine(
  version: string,
  binarySha256: string,
  golden: string[],
  retiredAt?: string,
): ReleaseEntry {
  return {
    version,
    binarySha256,
    releaseUrl: `${ENGINE_RELEASES}/v${version}`,
    attestationPolicyId: POLICY,
    notes: '',
    vllmBinarySha256: '0793460ebac907c8c198b5a249c7a2abd2440eea0ad82f4505efccb4ed30f7d3',
    vllmVersion: '0.29.0',
    vllmReleaseUrl: 'https://github.com/vllm-project/vllm/releases/tag/v0.29.0',
    kivVersion: '0.1.0',
    kivGitSha: '',
    kivReleaseUrl: 'https://github.com/Harnova-AI/kiv/releases/tag/v0.1.0',
    goldenVersion: golden[0]!,
    goldenVersions: golden,
    ...(retiredAt ? { retiredAt } : {}),
  };
}

export const EMBEDDED_PLATFORM_BINARIES: PlatformBinariesManifest = {
  schema: 'quorvel-platform-binaries/v1',
  keyId: 'platform-binaries-v1',
  epoch: 90,
  publishedAt: '2026-10-21T16:15:24.903Z',
  retiredGracePeriodDays: 30,
  repository: 'Harnova-AI/quorvel-platform',
  manifestUrl: 'https://quorvel.ai/.well-known/quorvel/platform-binaries/manifest.json',
  components: {
    gateway: {
      active: [
        gateway('0.29.3', 'fbf757c166be53277625a0b46aa1046adc03fa6f8e7009d3ec3e9d460e30ac3c'),
        gateway('0.29.2', '139d0d452bf9c0a9dfd51da4f48e72266d333d2ce7c28658d152080e66a40061'),
        gateway('0.29.1', 'a74e1cf344d8bb207a6c9982e8618a49c2af7a5f10ec9353939519c4acdd0997'),
      ],
      retired: [
        gateway(
          '0.28.9',
          'a5f849479db819119321cb014ff65e16981f1e5ac9bb30902e51280c4460641a',
          '2026-10-01T00:00:00.000Z',
        ),
      ],
    },
    engine: {
      active: [
        engine('0.17.1', '489bc9499e1b3fde2add6951784ae98a2f5ebe495c07e07fec4b09ca0c3889d8', [
          'engine-app-0.17.1-vllm029-luks0828',
          'engine-app-0.17.0-vllm029-luks0828',
        ]),
        engine('0.17.0', '7345f5c9e4934877a10654a93f63eaaf73cb5f22d1d12332229a289cf3a9a38a', [
          'engine-app-0.17.0-vllm029-luks0828',
        ]),
        engine('0.16.4', 'c1d7806e64d12f3d618fc843124b7dae1709bbc6f5ae3fbd956e77bf57963b28', [
          'engine-app-0.16.4-vllm029-luks0828',
        ]),
        engine('0.16.3', '036fba1514caa85bf2f82f784461f5476922610f9db2afdc702ab35fedfbdace', [
          'engine-app-0.16.3-vllm029-luks0828',
        ]),
      ],
      retired: [
        engine(
          '0.16.2',
          '038a0a42b125b0c0e67481db5b61c0fe93e10ec619cf97e30495fbe46e9b632c',
          ['engine-app-0.16.2-vllm029-luks0828'],
          '2026-10-01T00:00:00.000Z',
        ),
      ],
    },
  },
};
