// Glue of the attestation area: binds the two verification commands to their bodies.
// Both run on the blocking pool (the catalogue says so) and always answer a verdict record.
#include "app/dispatcher/command_body.hpp"
#include "zentora_attest/zentora_attest_commands.hpp"

namespace quorvel::app {

void bind_attestation_commands(CommandBodies& bodies) {
  bodies.bind("desktop_verify_snp_with_collateral", [](CommandCall& call) -> CommandResult {
    return attestation::desktop_verify_snp_with_collateral(call.text("quoteB64"), call.text("vcekDerB64"),
                                                           call.optional_boolean("rejectDebug"));
  });
  bodies.bind("desktop_verify_zentora_attestation", [](CommandCall& call) -> CommandResult {
    return attestation::desktop_verify_zentora_attestation(call.optional_text("endpoint"),
                                                           call.optional_boolean("preferQuorvelManifest"));
  });
}

}  // namespace quorvel::app
