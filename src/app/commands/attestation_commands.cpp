// Glue of the attestation area: binds the two verification commands to their bodies.
// Both run on the blocking pool (the catalogue says so) and always answer a verdict record.
#include "app/dispatcher/command_body.hpp"
#include "zentora_attest/development_peers.hpp"
#include "zentora_attest/zentora_attest_commands.hpp"

namespace quorvel::app {

void bind_attestation_commands(CommandBodies& bodies) {
  bodies.bind("desktop_verify_snp_with_collateral", [](CommandCall& call) -> CommandResult {
    return attestation::desktop_verify_snp_with_collateral(call.text("quoteB64"), call.text("vcekDerB64"),
                                                           call.optional_boolean("rejectDebug"));
  });
  bodies.bind("desktop_verify_zentora_attestation", [](CommandCall& call) -> CommandResult {
    const auto endpoint = call.optional_text("endpoint");
    const auto prefer_manifest = call.optional_boolean("preferQuorvelManifest");
    if (auto peers = attestation::development_peers_from_environment()) {
      if (!*peers) {
        return attestation::to_json(attestation::endpoint_attestation_failure(
            attestation::resolve_attested_endpoint(endpoint), peers->error_message()));
      }
      return attestation::desktop_verify_zentora_attestation(endpoint, prefer_manifest, (*peers)->env, (*peers)->options);
    }
    return attestation::desktop_verify_zentora_attestation(endpoint, prefer_manifest);
  });
}

}  // namespace quorvel::app
