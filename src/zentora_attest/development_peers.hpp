// Development builds can point the attested-endpoint verifier at local peers instead of the
// real endpoint, maker's site, code host and provisioning service: the environment variable
// QUORVEL_DEV_ZENTORA_PEERS names a peers file (tools/zentora-edge-peer writes one) holding the
// endpoint, the manifest signing key, the trust anchors and the addresses to use. Release
// builds never read the variable: a release binary always verifies against the pinned key and
// the public services.
//
// The peers file is a JSON object of texts: "endpoint", "manifestKeyHex", "tlsRootsPem",
// "sgxRootPem", "pcsBase", "sgxRootCrlUrl", "edgeManifestUrl", "ceremonyUrl",
// "goldenCodeHostOrigin", "goldenHostedManifestUrl", "codeHostApiOrigin", "codeHostWebOrigin"
// (other members are ignored).
#pragma once

#include <optional>
#include <string_view>

#include "quorvel/result.hpp"
#include "zentora_attest/verify.hpp"

namespace quorvel::attestation {

inline constexpr const char* kDevelopmentPeersVariable = "QUORVEL_DEV_ZENTORA_PEERS";

struct DevelopmentPeers {
  zentora_attest::VerifyOptions options;  // endpoint: the one used when the page names none
  zentora_attest::VerifyEnvironment env;
};

// Errors: "development peers: {reason}".
Result<DevelopmentPeers> read_development_peers(std::string_view text);

// None in a release build or when the variable is unset or empty; else the file read.
std::optional<Result<DevelopmentPeers>> development_peers_from_environment();

}  // namespace quorvel::attestation
